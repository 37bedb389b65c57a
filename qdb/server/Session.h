// Session.h: what one client connection may do, message by message.
// Handle answers one request envelope with one reply envelope; it never
// fails: every problem becomes a Failure in the reply.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdb/accounts/Accounts.h"
#include "qdb/backend/Backend.h"
#include "qdb/protocol/qdb.pb.h"

namespace qdb::server {

class Server;

// Server error numbers a client sees in Failure.error_number and in login
// answers.
constexpr std::uint32_t kErrResources = 10;
constexpr std::uint32_t kErrAccountExpired = 14;
constexpr std::uint32_t kErrAccountDisabled = 18;
constexpr std::uint32_t kErrDatabaseUsers = 20;
constexpr std::uint32_t kErrChargeLimit = 22;
constexpr std::uint32_t kErrNotLoggedIn = 30;
constexpr std::uint32_t kErrUnknownRequest = 31;

class Session {
 public:
  // `over_capacity`: the server has more sessions than it may serve; such a
  // session can only be told so. `peer_address`: where the connection comes
  // from ("127.0.0.1"), for the slow-down of failed logins.
  Session(Server& server, bool over_capacity, std::string peer_address);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Handle(const wire::Envelope& request, wire::Envelope* reply);
  bool logged_in() const { return logged_in_; }

 private:
  struct Opened {
    std::shared_ptr<OpenDatabase> db;
    DatabaseCost cost;
    std::string key;  // the database id, lower case
  };
  void Login(const wire::LoginRequest& in, wire::LoginReply* out);
  // True when the request's resumption token is good for its user, who
  // needs no new password: the password check is then spared.
  // *a is the account then.
  bool Resumable(const wire::LoginRequest& in, Account* a);
  void List(wire::Envelope* reply);
  void Open(const wire::OpenRequest& in, wire::Envelope* reply);
  void Call(const wire::DbCall& in, wire::Envelope* reply);
  void Raw(const wire::RawRequest& in, wire::Envelope* reply);
  void FetchMany(const Opened& o, const wire::DbCall& in, wire::Envelope* reply);
  Status Charge(const Opened& db, std::size_t records);
  Status EnsureListed();

  Server& server_;
  bool over_capacity_;
  std::string peer_address_;
  bool logged_in_ = false;
  Account account_;
  std::vector<DatabaseEntry> entries_;
  bool listed_ = false;
  std::map<std::uint32_t, Opened> open_;
  std::map<std::string, int> db_refs_;  // open handles per database id
  std::uint32_t next_handle_ = 1;
};

// Runs one database call against `db`.
Status ExecuteCall(OpenDatabase& db, const wire::DbCall& call, wire::DbReply* out);

}  // namespace qdb::server
