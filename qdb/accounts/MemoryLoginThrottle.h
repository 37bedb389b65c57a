// MemoryLoginThrottle.h: the failures of logins kept in this process's
// memory (for qdbd). Keys that hold nothing more worth knowing are swept
// out as tries come, so the tables hold at most a minute's failures and a
// day's known names.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "qdb/accounts/LoginThrottle.h"

namespace qdb::server {

class MemoryLoginThrottle final : public LoginThrottle {
 public:
  // The default clock is the monotonic one.
  explicit MemoryLoginThrottle(LoginRules rules = {}, LoginClock clock = {});

  Admission Admit(const std::string& name, const std::string& address) override;
  bool StillClear(const std::string& name, const std::string& address) override;
  void Record(const std::string& name, const std::string& address, bool good) override;

 private:
  bool KnownLocked(const std::string& name, const std::string& address, std::int64_t now);
  void SweepLocked(std::int64_t now);

  const LoginRules rules_;
  const LoginClock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, KeyState> keys_;       // guarded by mutex_
  std::unordered_map<std::string, std::int64_t> known_;  // guarded by mutex_; the last success
  std::uint64_t changes_ = 0;                            // guarded by mutex_
};

}  // namespace qdb::server
