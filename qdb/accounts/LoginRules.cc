// LoginRules.cc: the slow-down of repeated failed logins.
#include "qdb/accounts/LoginRules.h"

#include <algorithm>
#include <cctype>

namespace qdb::server {
namespace {

int FailuresSince(const KeyState& k, std::int64_t since) {
  return static_cast<int>(std::count_if(k.failures.begin(), k.failures.end(),
                                        [&](std::int64_t t) { return t > since; }));
}

std::string Folded(const std::string& name) {
  std::string k = name.substr(0, 64);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

}  // namespace

std::string NameKey(const std::string& name) { return "name " + Folded(name); }
std::string AddressKey(const std::string& address) { return "address " + address.substr(0, 64); }
std::string KnownKey(const std::string& name, const std::string& address) {
  // An address holds no blank, so the first blank ends it.
  std::string a = address.substr(0, 64);
  std::replace(a.begin(), a.end(), ' ', '_');
  return a + " " + Folded(name);
}

bool KeyState::SlowedDown(const LoginRules& rules, std::int64_t now) const {
  return FailuresSince(*this, now - rules.window_ms) >= rules.failures;
}

bool KeyState::Clean(const LoginRules& rules, std::int64_t now) const {
  return FailuresSince(*this, now - rules.window_ms) == 0;
}

bool KeyState::Forgotten(const LoginRules& rules, std::int64_t now) const {
  return Clean(rules, now) && next_try_ms <= now;
}

Admission Admit(const LoginRules& rules, KeyState* name, KeyState* address, bool known,
                std::int64_t now) {
  Admission a;
  a.clear = Clear(rules, *name, *address, known, now);
  std::int64_t at = now;
  if (name->SlowedDown(rules, now)) at = std::max(at, name->next_try_ms);
  if (!known && address->SlowedDown(rules, now)) at = std::max(at, address->next_try_ms);
  if (at - now > rules.max_wait_ms) {
    a.refused = true;
    a.wait_ms = rules.spacing_ms;
    return a;
  }
  a.wait_ms = at - now;
  a.first = name->Clean(rules, now) && (known || address->Clean(rules, now));
  // The slot is taken also in a key that is not slowed down yet, so that the
  // first slowed try comes a full spacing after the try before it. A try
  // that the address rule lets through does not use the address's slots.
  name->next_try_ms = std::max(name->next_try_ms, at + rules.spacing_ms);
  if (!known) address->next_try_ms = std::max(address->next_try_ms, at + rules.spacing_ms);
  return a;
}

bool Clear(const LoginRules& rules, const KeyState& name, const KeyState& address, bool known,
           std::int64_t now) {
  return !name.SlowedDown(rules, now) && (known || !address.SlowedDown(rules, now));
}

void RecordFailure(const LoginRules& rules, KeyState* key, std::int64_t at) {
  std::vector<std::int64_t>& f = key->failures;
  f.erase(
      std::remove_if(f.begin(), f.end(), [&](std::int64_t t) { return t <= at - rules.window_ms; }),
      f.end());
  f.push_back(at);
  std::sort(f.begin(), f.end());
  if (f.size() > static_cast<std::size_t>(rules.failures))
    f.erase(f.begin(), f.end() - rules.failures);
}

}  // namespace qdb::server
