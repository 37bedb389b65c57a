// UserTable.h: one entry per user number: the session process, its
// connection, and the requests waiting for it.
//
// Invariants:
//  (1) connection is -1 until the session process has registered.
//  (2) waiting browser != -1 exactly while a request is out to the process;
//      at most one request is out per connection.
//  (3) at most kQueueLimit requests wait; idle since is 0 while any wait.
//  (4) every browser socket an entry holds is answered and closed when the
//      entry is dropped: none is left hanging.
//  (5) a request out to the process, or waiting for a process that has yet
//      to register, has a page deadline; past it the entry is dropped and
//      its browsers get "504 Gateway Timeout" (DropLate). The process is
//      then treated as dead: its connection is closed, so a late page can
//      never reach anyone, and the user's next request starts a new one.
#ifndef DAEMON_USERTABLE_H
#define DAEMON_USERTABLE_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "daemon/AddressMaskTable.h"
#include "daemon/SessionProcess.h"

namespace nimbald {

// How the browsers of a dropped entry are answered.
inline constexpr const char* kDropStatus = "500 Internal Server Error";
// ... and of an entry whose process missed its page deadline.
inline constexpr const char* kLateStatus = "504 Gateway Timeout";

struct QueuedRequest {
  int browser = -1;
  std::string variableText;
  int sequence = 0;
};

class UserEntry;

// What an entry needs from the daemon around it.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Writes a whole frame on a session connection (blocking).
  virtual bool SendFrame(int connection, const std::string& frame) = 0;
  // Closes a session connection and forgets it.
  virtual void CloseConnection(int socket) = 0;
  // Answers a browser with the problem page for `status` and closes it.
  virtual void AnswerProblem(int browser, const char* status) = 0;
  // Starts the entry's session process; false when it could not start.
  virtual bool StartProcess(UserEntry& entry, const char* relogin) = 0;
  virtual void Log(const char* text) = 0;
  virtual std::time_t Now() = 0;
  // The clock of page deadlines.
  virtual std::chrono::steady_clock::time_point Clock() { return std::chrono::steady_clock::now(); }
};

class UserEntry {
 public:
  static constexpr std::size_t kQueueLimit = 100;

  UserEntry(std::uint64_t number, SessionHost& host) : number_(number), host_(host) {}
  ~UserEntry();
  UserEntry(const UserEntry&) = delete;
  UserEntry& operator=(const UserEntry&) = delete;

  // Queues a request and gets it going: the first request starts the process
  // (relogin "N" for a new number, else "Y"); later ones restart a process
  // that has died, or are sent at once when the process is free. A request
  // that cannot be queued is answered "503 Service Unavailable". False when
  // the process could not be started (the caller drops the entry).
  bool HandleRequest(QueuedRequest request, bool newNumber);

  // Sends the next queued request on `connection`. False when the connection
  // is negative, nothing waits, or the write fails.
  bool SendNext(int connection);

  bool Push(QueuedRequest request);
  std::optional<QueuedRequest> Pop();

  // Closes the connection, answers every browser the entry holds with the
  // problem page for `status` (which closes it), and forgets the process.
  void Drop(const char* status = kDropStatus);

  // When the page now awaited is overdue, for a deadline `limit` after the
  // request went out (or, before the process has registered, after it was
  // started); none when no page is awaited.
  std::optional<std::chrono::steady_clock::time_point> PageDeadline(
      std::chrono::seconds limit) const;

  // Loads "nimbal.net" from the site directory (first request only).
  void SetSite(const std::string& siteDirectory);
  const AddressMaskTable& Masks() const { return masks_; }

  std::uint64_t Number() const { return number_; }
  std::string NumberText() const { return std::to_string(number_); }
  bool FirstRequest() const { return first_request_; }
  const std::string& SiteDirectory() const { return site_directory_; }
  int Connection() const { return connection_; }
  int WaitingBrowser() const { return waiting_browser_; }
  int Sequence() const { return sequence_; }
  std::time_t IdleSince() const { return idle_since_; }
  std::size_t QueueLength() const { return queue_.size(); }
  bool Expires() const { return expires_; }
  void SetExpires(bool expires) { expires_ = expires; }
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string address) { remote_address_ = std::move(address); }
  bool Started() const { return started_; }
  SessionProcess& Process() { return process_; }
  void SetStarted(bool started) { started_ = started; }
  // The socket is being closed by the caller: the entry no longer holds it.
  void ForgetSocket(int socket) {
    if (connection_ == socket) connection_ = -1;
    if (waiting_browser_ == socket) waiting_browser_ = -1;
  }
  // The waiting browser has been answered.
  void ClearWaitingBrowser() {
    waiting_browser_ = -1;
    out_since_.reset();
  }

 private:
  void Restart();
  bool Start(const char* relogin);

  std::uint64_t number_;
  SessionHost& host_;
  bool first_request_ = true;
  bool started_ = false;
  std::string site_directory_;
  std::time_t idle_since_ = 0;
  std::deque<QueuedRequest> queue_;
  int connection_ = -1;
  std::string remote_address_;
  SessionProcess process_;
  int waiting_browser_ = -1;
  bool expires_ = false;
  int sequence_ = -1;
  AddressMaskTable masks_;
  std::optional<std::chrono::steady_clock::time_point> out_since_;      // the request out was sent
  std::optional<std::chrono::steady_clock::time_point> started_since_;  // the process was started
};

class UserTable {
 public:
  explicit UserTable(SessionHost& host) : host_(host) {}

  UserEntry* Find(std::uint64_t number);
  UserEntry& FindOrCreate(std::uint64_t number);
  bool Contains(std::uint64_t number) const { return entries_.count(number) != 0; }
  std::size_t Count() const { return entries_.size(); }

  bool SendNext(int connection, std::uint64_t number);
  void Drop(std::uint64_t number, const char* status = kDropStatus);
  // Drops every entry whose connection or waiting browser is `socket`; the
  // caller closes `socket` itself.
  void DropBySocket(int socket, const char* status = kDropStatus);
  // Drops, with kLateStatus, every entry whose page deadline (`limit`) has
  // passed at `now`, logging each; returns the next deadline, or none.
  std::optional<std::chrono::steady_clock::time_point> DropLate(
      std::chrono::steady_clock::time_point now, std::chrono::seconds limit);
  // Drops every idle entry (no request out, none waiting) idle since before
  // `limit`. Returns how many went.
  int DropIdle(std::time_t limit);
  void Dump(std::FILE* out, int listenSocket);

 private:
  SessionHost& host_;
  std::map<std::uint64_t, std::unique_ptr<UserEntry>> entries_;
};

}  // namespace nimbald

#endif
