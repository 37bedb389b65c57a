// FileLoginThrottle.h: the failures of logins kept in the accounts file, so
// that the many short-lived processes that check logins against one file
// slow a guesser down together. Two tables beside the accounts:
// login_failures (one row per name or address with failures in the last
// minute) and login_known (a name's last success at an address, for a day).
// Each call is one short write transaction; rows that hold nothing more
// worth knowing are deleted as failures come.
// If the file cannot be read or written, a try is let through at once (and
// still hashed, with no more cost than a check without the throttle): a
// locked file must not lock every user out.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "qdb/accounts/LoginThrottle.h"
#include "qdb/engine/Status.h"

namespace qdb::server {

class FileLoginThrottle final : public LoginThrottle {
 public:
  // The default clock is the wall clock: the rows outlive the process, and
  // the monotonic clock starts again at every boot.
  explicit FileLoginThrottle(LoginRules rules = {}, LoginClock clock = {});
  ~FileLoginThrottle() override;
  FileLoginThrottle(const FileLoginThrottle&) = delete;
  FileLoginThrottle& operator=(const FileLoginThrottle&) = delete;

  // Opens the accounts file at `path` (its own connection) and creates the
  // two tables when they are missing.
  Status Open(const std::string& path);

  Admission Admit(const std::string& name, const std::string& address) override;
  bool StillClear(const std::string& name, const std::string& address) override;
  void Record(const std::string& name, const std::string& address, bool good) override;

 private:
  bool Exec(const char* sql);
  bool Load(const std::string& key, KeyState* out, bool* found);
  bool Save(const std::string& key, const KeyState& state);
  bool Known(const std::string& name, const std::string& address, std::int64_t now);

  const LoginRules rules_;
  const LoginClock clock_;
  std::mutex mutex_;  // one transaction at a time on db_
  sqlite3* db_ = nullptr;
};

}  // namespace qdb::server
