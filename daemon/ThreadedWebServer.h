// ThreadedWebServer.h: browser connections read and written in threads.
// A reader thread per accepted browser reads its request and answers static
// documents itself; a writer thread per answer sends it. The main thread
// collects finished threads, hands their requests on and closes their sockets.
#ifndef DAEMON_THREADEDWEBSERVER_H
#define DAEMON_THREADEDWEBSERVER_H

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
};

}  // namespace nimbald

#endif
