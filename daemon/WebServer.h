// WebServer.h: the daemon's listening socket, its main loop and socket table.
//
// The loop keeps a master read set of registered sockets, waits on them with
// poll() (no limit on their number or their descriptor values), and hands each
// ready socket, in ascending order, to the handler of its kind: the browser
// listener, a session listener, or a session connection. Session connections
// are read without waiting, into buffers of their own (SessionConnections.h):
// no connection can hold the loop, and time limits are kept by the loop's
// own deadlines (CheckDeadlines).
// Invariants:
//  (1) every socket in the master read set has a SocketRecord.
//  (2) the stop flag and the signal flags are the only state other threads
//      touch; everything else belongs to the main thread.
//  (3) a socket is closed only through CloseSocket, which also forgets it.
//  (4) every socket accepted from a session listener has a SessionConnection
//      until it is closed.
//  (5) a listener on which accept failed for want of descriptors or memory
//      is left out of the wait for kAcceptPause, so that the loop never spins
//      on a socket it cannot take anything from; such a failure is logged at
//      most once a minute.
#ifndef DAEMON_WEBSERVER_H
#define DAEMON_WEBSERVER_H

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/DocumentServer.h"
#include "daemon/SessionConnections.h"
#include "daemon/WakeSignal.h"
#include "platform/UniqueFd.h"
#include "weblib/TcpLayer.h"

namespace nimbald {

// The file where the bound browser port is written at every start, so that
// `www.port` = 0 (the kernel chooses) can be read back.
inline constexpr const char* kPortFile = "nimbald.port";

// How long a listener rests after an accept failed for want of descriptors.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

struct SocketRecord {
  bool listening = false;
  std::string description;
};

class WebServer : public DocumentServer, public TcpLayer {
 public:
  WebServer();
  ~WebServer() override;

  // Start-up: old log and state dump deleted, settings and documents loaded,
  // browser listener made. False (stop flag set) when the server cannot start.
  virtual bool Initialise();
  // The loop, until the stop flag is set.
  void Run();
  // Logs "nimbald stopping" and sets the stop flag. Safe from any thread.
  void Stop();
  bool Stopped() const { return stop_.load(); }

  // Called on the main thread when SIGTERM or SIGINT arrives; Stop() unless set.
  void SetStopHandler(std::function<void()> handler) { stop_handler_ = std::move(handler); }
  // SIGTERM/SIGINT stop the loop, SIGUSR1 asks for a state dump. Blocks them
  // in the calling thread (and in threads it starts later); the loop's wait
  // lets them in. Call once, from the main thread, before starting threads.
  static void InstallSignalHandlers();

  void Log(const char* text);
  void Log(const std::string& text) { Log(text.c_str()); }
  void LogText(const char* text) override { Log(text); }
  void ReportText(const char* text) override { Log(text); }
  void ReportMessage(const prString& text) override;

  void RegisterSocket(int socket);
  void CloseSocket(int socket);
  // A listening socket is accepted from in bursts, so it is made
  // non-blocking: a connection that goes away before it is accepted never
  // holds the loop.
  void SetListening(int socket, bool listening);
  void SetDescription(int socket, const std::string& text);
  bool IsListening(int socket) const;
  bool IsRegistered(int socket) const { return read_set_.count(socket) != 0; }

  int Port() const { return port_; }
  int ListenSocket() const { return listen_socket_; }
  const std::string& RemoteAddress() const { return remote_address_; }

  // Writes the state dump to "nimbald.state" now.
  void WriteStateDump();

  // The problem answer for a status text. Thread-safe.
  std::string ProblemAnswer(const char* status) const;

 protected:
  // Accepts browsers (ThreadedWebServer).
  virtual void readMessage(int listenSocket);
  virtual void writeMessage(int socket, std::string text);
  // Every complete frame of a session connection; false when it could not be
  // handled (the caller closes the connection).
  virtual bool HandleMessage(int connection, const std::string& frame) = 0;
  virtual void CloseSockets(int socket, int acceptedSocket);
  virtual void TimeoutTick(std::time_t now);
  virtual void HandleFinishedThreads() {}
  virtual void DumpState(std::FILE* out);

  // Wakes the loop from another thread (a reader or writer has finished).
  void Wake();
  // An accept on `listener` failed with `error`. A failure for want of
  // descriptors or memory pauses the listener (invariant 5) and returns true;
  // one that concerns only the connection being accepted returns false.
  bool AcceptFailed(int listener, int error);

  // The session connection on `socket` (accepted from a listening socket
  // other than the browser listener), or null.
  SessionConnection* FindSession(int socket) { return sessions_.Find(socket); }
  // Handles whatever is over its time at `now` and returns the next moment
  // something will be, or none; the loop wakes for it. Called after passes
  // that did work (at most every few tens of milliseconds) and when the
  // moment it gave has come. Here: session connections over their limits.
  virtual std::optional<SteadyClock::time_point> CheckDeadlines(SteadyClock::time_point now);
  // A session connection went past a time limit; here it is closed.
  virtual void SessionConnectionExpired(int socket);

  std::string remote_address_;
  bool write_pending_ = false;
  bool read_pending_ = false;

 private:
  bool SelectOnce();
  void RebuildPollSet();
  // Takes back into the wait the listeners whose pause is over; the time
  // until the next pause ends, or a negative time when none is paused.
  std::chrono::nanoseconds ResumeListeners();
  void HandleReadySockets();
  void AcceptSessions(int listener);
  void ReadSession(int socket);
  // Runs CheckDeadlines when it is due.
  void KeepDeadlines();
  // The wait of the next pass, cut short for a deadline; `cut` tells.
  struct timespec WaitTime(bool& cut) const;
  void HandleSignals();
  void WritePortFile();

  std::atomic<bool> stop_{false};
  int port_ = 8000;
  int listen_socket_ = -1;
  WakeSignal wake_;
  int highest_socket_ = 1023;
  std::string user_name_;
  std::set<int> read_set_;               // the master read set
  std::map<int, SocketRecord> sockets_;  // the socket table
  std::vector<int> ready_;               // ready sockets of the last wait, ascending
  std::set<int> closed_in_pass_;  // closed while ready_ is handled: their numbers may be reused
  std::function<void()> stop_handler_;
  bool select_error_formed_ = false;
  std::vector<struct pollfd> poll_set_;  // read_set_ and wake_, as waited on
  bool poll_set_dirty_ = true;           // read_set_ changed since poll_set_ was built
  sigset_t loop_mask_{};                 // the signals the wait lets in
  std::time_t last_tick_call_ = 0;
  SessionConnections sessions_;
  std::optional<SteadyClock::time_point> next_deadline_;  // as CheckDeadlines last gave it
  bool deadlines_dirty_ = false;  // work was done since CheckDeadlines last ran
  SteadyClock::time_point last_deadline_check_{};
  std::map<int, std::chrono::steady_clock::time_point> paused_;  // listener -> end of pause
  std::time_t accept_failure_logged_ = 0;
  int accept_failures_unlogged_ = 0;
  // A descriptor held back for the log: out of descriptors, the line that
  // says so could not be written otherwise.
  platform::UniqueFd spare_descriptor_;
};

}  // namespace nimbald

#endif
