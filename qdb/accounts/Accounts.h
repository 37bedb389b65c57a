// Accounts.h: the user accounts of a qdbd, kept in an SQLite file beside the
// databases ("accounts.db").
//
// A user has a name (case-blind), a password hash (libsodium
// crypto_pwhash_str; the password itself is never stored), an expiry date,
// a password life and the time of the last change, a disabled flag,
// permissions, a login limit, charges and a charge limit. Per-database costs
// (per record, per abstract, in hundredths) and user limits, and the server's
// settings (its name, its message of the day) live in the same file.
// Invariants:
//  (1) all methods are safe to call from several threads at once;
//  (2) current logins are counted in memory by the server, never trusted from
//      the file: Open sets them to 0, so a crash leaves no stale counts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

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
  std::int64_t max_logins = 0;  // 0 unlimited
  std::int64_t current_logins = 0;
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

enum class PasswordCheck { kGood, kBad };

class Accounts {
 public:
  Accounts() = default;
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // Opens (creating when absent, mode 0600) the accounts file.
  Status Open(const std::string& path);

  Status AddAccount(const std::string& name, const std::string& password,
                    const AccountChange& rest);
  Status ChangeAccount(const std::string& name, const AccountChange& change);
  Status Find(const std::string& name, Account* out, bool* found);
  Status List(std::vector<Account>* out);
  // kGood only for an existing account whose password matches.
  PasswordCheck CheckPassword(const std::string& name, const std::string& password);
  bool PasswordExpired(const Account& a, std::int64_t now) const;
  Status RecordLogin(const std::string& name, std::int64_t current_logins);
  Status RecordLogout(const std::string& name, std::int64_t current_logins);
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
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  // Each hash check takes tens of megabytes; a burst of logins waits here
  // instead of exhausting memory.
  std::counting_semaphore<64> hashing_{4};
};

}  // namespace qdb::server
