// Accounts.h: the user accounts of a qdbd, kept in an SQLite file beside the
// databases ("accounts.db").
//
// A user has a name (case-blind), a password hash (libsodium
// crypto_pwhash_str; the password itself is never stored), an expiry date,
// a password life and the time of the last change, a disabled flag,
// permissions, a login limit, charges and a charge limit. Per-database costs
// (per record, per abstract, in hundredths) and user limits, and the server's
// settings (its name, its message of the day) live in the same file.
// Logins are checked through CheckLogin, which every program that checks
// logins against an accounts file uses (qdbd, and the session process with
// a local accounts file): an unknown name costs the same hash as a wrong
// password, and repeated failures for one name or from one address are
// slowed down (LoginRules.h).
// Invariants:
//  (1) all methods are safe to call from several threads at once;
//  (2) a live login is a row of the file named by the process that holds it
//      (LoginHolder.h); Account::current_logins counts only the rows of
//      holders that still run, so a crash leaves no stale count, and any
//      program reading the file (`qdbd user list` beside a running server)
//      sees the logins that are live now;
//  (3) every password check, whatever the name, runs one hash through the
//      hash gate.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "qdb/accounts/HashGate.h"
#include "qdb/accounts/LoginThrottle.h"
#include "qdb/engine/Status.h"

namespace qdb::server {

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::int64_t created = 0, updated = 0, update_seq = 0;  // unix seconds, counter
  bool disabled = false;
  std::int64_t permissions = 0;
  std::int64_t expiry = 0;         // unix seconds; 0 never
  std::int64_t password_life = 0;  // days; 0 never expires
  std::int64_t password_changed = 0;
  std::int64_t max_logins = 0;      // 0 unlimited
  std::int64_t current_logins = 0;  // live logins, of holders that still run
  std::int64_t total_logins = 0;
  std::int64_t last_login = 0;
  std::int64_t total_charge = 0;  // hundredths
  std::int64_t max_charge = 0;    // hundredths; 0 unlimited
};

// What `ChangeAccount` changes: only the fields that are set.
struct AccountChange {
  std::optional<std::string> password;
  std::optional<std::string> description;
  std::optional<bool> disabled;
  std::optional<std::int64_t> permissions, expiry, password_life, max_logins, max_charge,
      total_charge;
  bool expire_password = false;  // makes the password count as expired now
};

struct DatabaseCost {
  std::string db_id;
  std::int64_t per_record = 0, per_abstract = 0;  // hundredths
  std::int64_t max_users = 0;                     // 0 unlimited
};

// kRefused: too many failed tries for the name or from the address are
// waiting; the password was not looked at.
enum class PasswordCheck { kGood, kBad, kRefused };

struct LoginCheck {
  PasswordCheck result = PasswordCheck::kBad;
  std::int64_t waited_ms = 0;  // how long the slow-down held the try (or its refusal) back
};

// Waits `ms` milliseconds before a slowed-down try is checked; false gives
// the try up (the program is stopping), which then counts as refused.
using LoginWait = std::function<bool(std::int64_t ms)>;

// Where the failures that slow guessing down are kept: in this process (a
// long-lived server that sees every try itself) or in the accounts file
// (many short-lived processes over one file).
enum class FailureCounts { kInMemory, kInFile };

class Accounts {
 public:
  Accounts() = default;
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // Opens (creating when absent, mode 0600) the accounts file.
  Status Open(const std::string& path, FailureCounts failures = FailureCounts::kInMemory);
  // Replaces the throttle that Open chose (tests give one with their own
  // rules and clock). REQUIRES: no CheckLogin running.
  void UseThrottle(std::unique_ptr<LoginThrottle> throttle) { throttle_ = std::move(throttle); }

  Status AddAccount(const std::string& name, const std::string& password,
                    const AccountChange& rest);
  Status ChangeAccount(const std::string& name, const AccountChange& change);
  Status Find(const std::string& name, Account* out, bool* found);
  Status List(std::vector<Account>* out);
  // A login from `address`: admitted by the throttle (perhaps after `wait`),
  // checked, and its outcome remembered. kGood only for an existing account
  // whose password matches; an unknown name is hashed like a known one.
  LoginCheck CheckLogin(const std::string& name, const std::string& password,
                        const std::string& address, const LoginWait& wait);
  // Resumption: after a good login, a token lets the same user log in again
  // (a reconnect, or a fail-over to a server sharing this file) without the
  // costly password check. The token is random (kResumeTokenBytes), only its
  // hash is stored, it names its user, and it ends after `lifetime_seconds`,
  // or earlier when the password changes or the account is disabled.
  static constexpr std::size_t kResumeTokenBytes = 32;
  Status IssueResumeToken(const std::string& name, std::int64_t lifetime_seconds,
                          std::string* token);
  // True when `token` was issued to `name` (of an existing account) and has
  // not ended.
  bool CheckResumeToken(const std::string& name, const std::string& token);
  // The check alone, without the slow-down (for administration).
  PasswordCheck CheckPassword(const std::string& name, const std::string& password);
  // Hashes run through the gate so far.
  std::uint64_t hashes() { return hashing_.granted(); }
  bool PasswordExpired(const Account& a, std::int64_t now) const;
  // A login of `name` held by this process begins (counted in
  // current_logins and total_logins) or ends. The login limit itself is the
  // holder's to keep (qdbd counts its sessions in memory).
  Status RecordLogin(const std::string& name);
  Status RecordLogout(const std::string& name);
  Status AddCharge(const std::string& name, std::int64_t amount);

  Status SetCost(const DatabaseCost& cost);
  // A database without a row costs nothing and has no user limit.
  Status GetCost(const std::string& db_id, DatabaseCost* out);
  Status ListCosts(std::vector<DatabaseCost>* out);

  Status SetSetting(const std::string& name, const std::string& value);
  std::string GetSetting(const std::string& name, const std::string& fallback);

 private:
  Status Exec(const char* sql);
  Status HashPassword(const std::string& password, std::string* hash);
  // REQUIRES: a pass of hashing_ held.
  bool Verify(const std::string& name, const std::string& password);
  const std::string& UnknownNameHash();
  // REQUIRES: mutex_ held.
  std::int64_t LiveLoginsLocked(const std::string& name);
  // REQUIRES: mutex_ held.
  void ForgetResumeTokensLocked(const std::string& name);
  // Removes the login rows of holders that have ended.
  Status ForgetEndedHolders();

  // The prepared statement for `sql`, kept for the life of the file: the
  // statements of every login are compiled once, not on each login. The
  // caller resets it after use (KeptStatement). REQUIRES: mutex_ held.
  sqlite3_stmt* KeptLocked(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::mutex mutex_;                                     // guards the statements on db_
  std::unordered_map<std::string, sqlite3_stmt*> kept_;  // guarded by mutex_
  HashGate hashing_{4};
  std::unique_ptr<LoginThrottle> throttle_;
  // The hash an unknown name is checked against, made once per file with
  // the same limits as every stored hash (made again when they change).
  std::once_flag unknown_once_;
  std::string unknown_hash_;
};

}  // namespace qdb::server
