// Server.h: qdbd's network side: one thread and one session per connection.
//
// A session must log in before it may list or open databases; it then holds
// its open databases by handle until it closes. Frames that cannot be decoded
// end the connection; a message the session cannot serve gets a failure
// answer and the session goes on. Each receive has a deadline (idle_timeout_ms
// between requests), so a silent or trickling peer cannot hold a thread
// forever.
// Until it has logged in, a connection is a stranger: its frames may hold at
// most kLoginFrameBytes and it must log in within login_timeout_ms of
// connecting, so strangers can neither make the server buffer much nor hold
// their threads for long.
// Invariants:
//  (1) Stop() returns only after every session thread has ended;
//  (2) a user's current-login count equals its number of logged-in sessions;
//  (3) at most max_connections connections are open; one more is closed at
//      once, unread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"
#include "qdb/accounts/Accounts.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Status.h"

namespace qdb::server {

// The largest frame a connection may send before it has logged in: a login
// is a few hundred bytes.
constexpr std::uint32_t kLoginFrameBytes = 64u << 10;

struct ServerOptions {
  std::string directory;           // the databases and "accounts.db"
  std::string host = "127.0.0.1";  // the address to listen on
  int port = 0;                    // 0: the kernel chooses
  int idle_timeout_ms = 30 * 60 * 1000;
  int login_timeout_ms = 10000;  // from connecting to a successful login
  int send_timeout_ms = 30000;
  std::size_t max_sessions = 1000;    // more connections are told "out of resources"
  std::size_t max_connections = 256;  // more are closed at once
};

class Session;

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Status Start();
  int port() const { return port_; }
  void Stop();

  // Used by the sessions.
  Accounts& accounts() { return accounts_; }
  Backend& backend() { return *backend_; }
  const ServerOptions& options() const { return options_; }
  std::string Name();
  std::string MessageOfTheDay();
  // Counts a login of `user` unless it would pass `limit` (0: none).
  bool TakeLogin(const std::string& user, std::int64_t limit, std::int64_t* now_current);
  void ReleaseLogin(const std::string& user);
  // Counts a session as a user of a database unless it would pass `limit`.
  bool TakeDatabase(const std::string& db_id, std::int64_t limit);
  void ReleaseDatabase(const std::string& db_id);
  std::size_t SessionCount();
  // Waits `ms` milliseconds; false, at once, when the server stops first.
  // Holds no lock while it waits.
  bool Pause(int ms);

 private:
  void AcceptLoop();
  // False when the connection was refused (and closed).
  bool Admit(int fd);
  void AcceptFailed(int error);
  void RunSession(std::uint64_t id, int fd);
  void Serve(Session& session, int fd);
  void JoinFinished();

  ServerOptions options_;
  Accounts accounts_;
  std::unique_ptr<Backend> backend_;
  platform::UniqueFd listen_fd_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::condition_variable stop_signal_;  // with mutex_: Stop() wakes Pause()
  struct Running {
    int fd;
    std::thread thread;
  };
  std::map<std::uint64_t, Running> sessions_;
  std::vector<std::uint64_t> finished_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::int64_t> logins_;
  std::map<std::string, std::int64_t> db_users_;
};

}  // namespace qdb::server
