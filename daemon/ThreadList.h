// ThreadList.h: the reader and writer threads of browser connections, and
// io_mutex, the one lock they share with the main thread.
//
// Invariants:
//  (1) thread objects are made, reaped and freed only by the main thread.
//  (2) a thread is joined before its object is freed, and before the main
//      thread closes its socket: a socket number is never reused while a
//      thread may still write to it. A writer closes its socket itself, as
//      its last act, and the main thread then leaves the number alone; so
//      does a reader that answered by itself or read no request.
//  (3) a thread past its time limit is woken by shutting its socket down, and
//      joined once it has ended; it is never left running.
#ifndef DAEMON_THREADLIST_H
#define DAEMON_THREADLIST_H

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/BrowserRequest.h"
#include "daemon/WorkerPool.h"

namespace nimbald {

// Guards the done flags and every document-cache lookup.
std::mutex& IoMutex();

class BrowserThread {
 public:
  explicit BrowserThread(int socket) : socket_(socket), created_(std::time(nullptr)) {}
  virtual ~BrowserThread();
  BrowserThread(const BrowserThread&) = delete;
  BrowserThread& operator=(const BrowserThread&) = delete;

  // Runs the body on a pool thread; `finished` is called (from that thread)
  // after done is set.
  void Start(WorkerPool& pool, std::function<void()> finished);
  bool Done() const;                         // takes io_mutex
  bool DoneLocked() const { return done_; }  // REQUIRES: io_mutex held
  // Wakes a thread blocked on its socket (shutdown both ways); takes io_mutex.
  void Interrupt();
  // True once the thread has closed its socket itself. Read after Join().
  bool SocketReleased() const { return socket_released_; }
  // Waits until the body and its `finished` call are over; after that the
  // thread never touches this object again.
  void Join();

  int Socket() const { return socket_; }
  std::time_t Created() const { return created_; }

 protected:
  virtual void Body() = 0;
  // Closes the socket from the thread. Closing is among the dearer calls on
  // a connection, and the main thread, which every request passes through,
  // need not make it.
  void ReleaseSocket();

 private:
  int socket_;
  std::time_t created_;
  bool done_ = false;             // guarded by io_mutex
  bool socket_released_ = false;  // guarded by io_mutex
  bool started_ = false;
  std::atomic<bool> released_{false};
};

// What a reader thread may ask of the server without touching its tables.
struct ReaderServices {
  // The whole answer for a static path (document or 404), shared with the
  // document cache so that it is sent without a copy. Thread-safe.
  std::function<std::shared_ptr<const std::string>(const std::string& path)> staticAnswer;
  // A problem answer for a status text. Thread-safe.
  std::function<std::string(const char* status)> problemAnswer;
  // Work on a dynamic request for the main thread, given the peer address:
  // fills the request's preparation. May be empty. Thread-safe.
  std::function<void(BrowserRequest&, const std::string&)> prepare;
};

// Reads one browser request; answers static documents itself.
class ReaderThread : public BrowserThread {
 public:
  static constexpr std::size_t kBufferSize = 51200;
  static constexpr int kWaitMilliseconds = 10000;

  ReaderThread(int socket, std::string peer, const ReaderServices* services)
      : BrowserThread(socket), peer_(std::move(peer)), services_(services) {}

  const std::string& Peer() const { return peer_; }
  // True when the thread holds a request for the main thread: it neither
  // answered it nor failed to read it. Asked only after Done() or from the
  // thread's own finishing call.
  bool HasRequest() const { return !request_.Empty(); }
  // The request for the main thread, prepared. Read or taken only after
  // Done().
  const BrowserRequest& Request() const { return request_; }
  BrowserRequest TakeRequest() { return std::move(request_); }

 protected:
  void Body() override;

 private:
  // Reads one whole request into `request`; false (and an answer given,
  // where one is due) when none came.
  bool ReadRequest(std::string& request);
  // Reads the request and answers it unless it is for the main thread.
  void ReadAndAnswer();
  void Answer(const std::string& answer, bool drain);

  std::string peer_;
  const ReaderServices* services_;
  BrowserRequest request_;
};

// Sends one answer, then shuts its socket down and closes it.
class WriterThread : public BrowserThread {
 public:
  WriterThread(int socket, std::string bytes) : BrowserThread(socket), bytes_(std::move(bytes)) {}

 protected:
  void Body() override;

 private:
  std::string bytes_;
};

// Sends all of `bytes` on a blocking socket in pieces of at most 16384 bytes;
// false when a send fails. Every piece but the last is marked as having more
// behind it, so that the pieces leave in as few segments as the connection
// allows. With `ending`, the caller shuts the sending side down right after:
// the last piece waits for that too and leaves with the end of the connection.
bool SendAll(int socket, const char* bytes, std::size_t size, bool ending = false);

template <class T>
class ThreadList {
 public:
  static constexpr std::time_t kTimeLimit = 3600;

  void Add(std::unique_ptr<T> thread) { running_.push_back(std::move(thread)); }

  // Moves every done thread to the finished list; a thread past the time
  // limit is interrupted first and moved once it has ended.
  void Reap(std::time_t now) {
    // One hold of io_mutex for the whole list: the reader threads take it too.
    done_.resize(running_.size());
    {
      std::lock_guard<std::mutex> lock(IoMutex());
      for (std::size_t i = 0; i < running_.size(); ++i) done_[i] = running_[i]->DoneLocked();
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < running_.size(); ++i) {
      T& t = *running_[i];
      if (done_[i]) {
        t.Join();
        finished_.push_back(std::move(running_[i]));
        continue;
      }
      if (t.Created() + kTimeLimit < now) t.Interrupt();
      running_[kept++] = std::move(running_[i]);
    }
    running_.resize(kept);
  }
  // Hands the finished threads over to the caller.
  std::vector<std::unique_ptr<T>> TakeFinished() { return std::move(finished_); }
  bool AnyRunning() const { return !running_.empty(); }
  std::size_t RunningCount() const { return running_.size(); }
  // Interrupts and joins everything (server shutdown).
  void StopAll() {
    for (auto& t : running_) t->Interrupt();
    for (auto& t : running_) t->Join();
    for (auto& t : running_) finished_.push_back(std::move(t));
    running_.clear();
  }

 private:
  std::vector<std::unique_ptr<T>> running_;
  std::vector<std::unique_ptr<T>> finished_;
  std::vector<char> done_;  // Reap's snapshot of the done flags of running_
};

}  // namespace nimbald

#endif
