// MemoryLoginThrottle.cc: LoginRules over maps guarded by one mutex, held
// only for the lookups.
#include "qdb/accounts/MemoryLoginThrottle.h"

#include <chrono>

namespace qdb::server {
namespace {

// Keeps the login rules' state in two maps under one mutex: failures and slots by name and by
// address, and the last success of a name at an address. Admit weighs a try, StillClear looks
// again just before the hash, and Record stores the outcome. Only Record adds entries, and each
// 256th Record also sweeps out the stale ones, so the cost of cleaning is spread over many calls.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How many changes pass between two sweeps.
constexpr std::uint64_t kSweepEvery = 256;

}  // namespace

MemoryLoginThrottle::MemoryLoginThrottle(LoginRules rules, LoginClock clock)
    : rules_(rules), clock_(clock ? std::move(clock) : LoginClock(SteadyMs)) {}

bool MemoryLoginThrottle::KnownLocked(const std::string& name, const std::string& address,
                                      std::int64_t now) {
  // A success exactly known_ms old no longer counts; SweepLocked drops entries at the same limit.
  auto it = known_.find(KnownKey(name, address));
  return it != known_.end() && it->second > now - rules_.known_ms;
}

Admission MemoryLoginThrottle::Admit(const std::string& name, const std::string& address) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  // Only keys with failures are kept: a try for a fresh key changes nothing
  // that would need remembering.
  auto n = keys_.find(NameKey(name)), a = keys_.find(AddressKey(address));
  // A slot taken in these local states is lost on return, so several tries for a fresh key are all
  // admitted without a wait; StillClear catches them once failures are recorded.
  KeyState fresh_name, fresh_address;
  KeyState& ns = n == keys_.end() ? fresh_name : n->second;
  KeyState& as = a == keys_.end() ? fresh_address : a->second;
  return qdb::server::Admit(rules_, &ns, &as, KnownLocked(name, address, now), now);
}

bool MemoryLoginThrottle::StillClear(const std::string& name, const std::string& address) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  auto n = keys_.find(NameKey(name)), a = keys_.find(AddressKey(address));
  return Clear(rules_, n == keys_.end() ? KeyState{} : n->second,
               a == keys_.end() ? KeyState{} : a->second, KnownLocked(name, address, now), now);
}

void MemoryLoginThrottle::Record(const std::string& name, const std::string& address, bool good) {
  std::int64_t now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  if (good) {
    known_[KnownKey(name, address)] = now;
  } else {
    // The first failure of a key creates its entry here, and from then on the slots Admit takes in
    // it last.
    RecordFailure(rules_, &keys_[NameKey(name)], now);
    RecordFailure(rules_, &keys_[AddressKey(address)], now);
  }
  if (++changes_ % kSweepEvery == 0) SweepLocked(now);
}

void MemoryLoginThrottle::SweepLocked(std::int64_t now) {
  for (auto it = keys_.begin(); it != keys_.end();)
    it = it->second.Forgotten(rules_, now) ? keys_.erase(it) : std::next(it);
  for (auto it = known_.begin(); it != known_.end();)
    it = it->second <= now - rules_.known_ms ? known_.erase(it) : std::next(it);
}

}  // namespace qdb::server
