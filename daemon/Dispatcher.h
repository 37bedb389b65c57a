// Dispatcher.h: every browser request that is not a static document belongs
// to a user number; the Dispatcher keeps one session process per user, relays
// the user's requests to it one at a time over the loopback protocol and
// answers the waiting browser with the process's page.
//
// Invariants (between two passes of the loop):
//  (1) the session listener binds 127.0.0.1 only; a registration is accepted
//      only from loopback, for an entry that was started and has no
//      connection yet; a response only on the user's own connection.
//  (2) a page is the body of its frame, as long as the frame's first line
//      says, whatever bytes it holds.
//  (3) site directories lie below the custom root.
//  (4) a request out to a session process is answered within the page
//      deadline (`www.page_timeout`, default 60 seconds): by its page, or by
//      the problem page "504 Gateway Timeout", after which the process is
//      treated as dead (UserTable::DropLate).
//  (5) a request keeps the user number it carries only when the daemon knows
//      it (the user table, or KnownUserNumbers); any other gets a fresh one.
//  (6) a request that would start a session is refused with 503 when
//      `www.max_users` sessions are live, or its address has started
//      `www.max_new_sessions_per_minute` in the last minute.
#ifndef DAEMON_DISPATCHER_H
#define DAEMON_DISPATCHER_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/KnownUserNumbers.h"
#include "daemon/NewSessionLimit.h"
#include "daemon/ThreadedWebServer.h"
#include "daemon/UserTable.h"

namespace nimbald {

class Dispatcher : public ThreadedWebServer, private SessionHost {
 public:
  Dispatcher();
  ~Dispatcher() override;

  bool Initialise() override;

  UserTable& Users() { return users_; }
  int SessionListenSocket() const { return session_listen_socket_; }
  int SessionPort() const { return session_port_; }

 protected:
  bool HandleMessage(int connection, const std::string& frame) override;
  void HandleBrowserRequest(int browser, BrowserRequest& request) override;
  void CloseSockets(int socket, int acceptedSocket) override;
  void TimeoutTick(std::time_t now) override;
  std::optional<SteadyClock::time_point> CheckDeadlines(SteadyClock::time_point now) override;
  void SessionConnectionExpired(int socket) override;
  void DumpState(std::FILE* out) override;

 private:
  // The part of dispatching a request that needs none of the tables: its
  // variable set. Any thread may call it.
  void PrepareRequest(BrowserRequest& request, const std::string& peer) const override;
  bool HandleRegister(int connection, std::string_view text);
  bool HandleResponse(int socket, std::string_view text);
  void Dispatch(int browser, BrowserRequest& request, int sequence);
  // Drops the users idle past the limit, at most every few seconds.
  void DropIdleWhenDue(std::time_t now);
  // The site directory for a script path; false when it names none.
  bool SiteDirectory(const std::string& scriptPath, std::string& directory) const;
  bool EnsureSessionListener();
  // True when the user table and the browser's address allow one more
  // session at `now`; a refusal is logged at most once a minute.
  bool AdmitNewSession(std::time_t now);
  void SaveNumbers(std::time_t now);
  // AscTime of the current second, for the Date line of pages.
  const std::string& PageDate();

  // SessionHost
  bool SendFrame(int connection, const std::string& frame) override;
  void CloseConnection(int socket) override;
  void AnswerProblem(int browser, const char* status) override;
  bool StartProcess(UserEntry& entry, const char* relogin) override;
  void Log(const char* text) override { WebServer::Log(text); }
  void Log(const std::string& text) { WebServer::Log(text.c_str()); }
  std::time_t Now() override { return std::time(nullptr); }

  UserTable users_;
  KnownUserNumbers numbers_;
  NewSessionLimit new_sessions_;
  long max_users_ = 500;
  std::time_t numbers_saved_ = 0;
  std::time_t full_logged_ = 0;     // the last "too many users" line
  std::time_t address_logged_ = 0;  // the last "too many new sessions" line
  bool log_requests_ = false;
  bool log_forms_ = false;
  int sequence_ = 0;
  long idle_limit_ = 300;
  std::chrono::seconds page_timeout_{60};
  std::time_t last_idle_check_ = 0;
  std::string program_ = "nimbal_user";
  int request_port_ = 8001;
  std::string www_id_;
  std::string immutable_names_;  // the setting "immutable.attributes"
  std::string custom_root_;
  std::string daemon_directory_;
  int session_listen_socket_ = -1;
  int session_port_ = -1;
  std::string page_date_;
  std::time_t page_date_time_ = 0;
};

}  // namespace nimbald

#endif
