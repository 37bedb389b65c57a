// ThreadedWebServer.h: browser connections read and written in threads.
// A reader thread per accepted browser reads its request and answers static
// documents itself and, for any other request, does the work on it that
// needs none of the server's tables (PrepareRequest); a writer thread per
// answer sends it and closes its socket. The main thread collects finished
// threads, hands their requests on and closes the readers' sockets.
#ifndef DAEMON_THREADEDWEBSERVER_H
#define DAEMON_THREADEDWEBSERVER_H

#include <memory>
#include <mutex>
#include <vector>

#include "daemon/ThreadList.h"
#include "daemon/WebServer.h"
#include "daemon/WorkerPool.h"

namespace nimbald {

class ThreadedWebServer : public WebServer {
 public:
  ThreadedWebServer();
  // Interrupts and joins every thread before the sockets close.
  ~ThreadedWebServer() override;

  std::size_t RunningReaders() const { return readers_.RunningCount(); }
  std::size_t RunningWriters() const { return writers_.RunningCount(); }

 protected:
  // Work on a dynamic request for the main thread that needs none of the
  // server's tables, done in the reader thread (so it may read only what is
  // fixed once Initialise has run): fills request.preparation. The default
  // does nothing.
  virtual void PrepareRequest(BrowserRequest& request, const std::string& peer) const;
  // A dynamic request a reader thread has read and prepared, on the main
  // thread; `browser` is its connection, which the handler now owns.
  virtual void HandleBrowserRequest(int browser, BrowserRequest& request) = 0;

  void readMessage(int listenSocket) override;
  void writeMessage(int socket, std::string text) override;
  void HandleFinishedThreads() override;

 private:
  void HandleFinishedReaders();
  void HandleFinishedWriters();

  WorkerPool pool_;  // declared first: it outlives the thread lists
  ReaderServices services_;
  ThreadList<ReaderThread> readers_;
  ThreadList<WriterThread> writers_;
  // Preparations the main thread is done with. Freeing one costs about as
  // much as a system call, so the reader threads free them instead.
  std::mutex spent_mutex_;
  std::vector<std::unique_ptr<RequestPreparation>> spent_;  // guarded by spent_mutex_
};

}  // namespace nimbald

#endif
