// LoginRules.h: when a login may be checked, given the failures before it.
//
// Failures are remembered per key: one for the user name (case-blind) and
// one for the address the try comes from. A key with `failures` failures
// within `window_ms` is slowed down: its tries are spaced `spacing_ms`
// apart, each waiting for the slot after the one before. A try whose slot
// lies more than `max_wait_ms` ahead is refused without a check, so that
// guessers queue for no more than a few seconds and a flood of them costs
// no hashing at all; the refusal is answered after one spacing, so that a
// guesser's connection gets at most one answer a second whatever it sends.
// A name that logged in from an address within `known_ms` is not held back
// by that address's failures (only by its name's): a gateway through which
// every user logs in from one address must not lock out all of them when
// one of its users guesses. Its name's own failures still count.
// Tries whose name has no failure within the window, and whose address has
// none either (or is known for that name), go first when hashing is busy.
// These are pure functions over the remembered state; LoginThrottle keeps
// that state in memory or in the accounts file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb::server {

struct LoginRules {
  int failures = 5;
  std::int64_t window_ms = 60 * 1000;
  std::int64_t spacing_ms = 1000;
  std::int64_t max_wait_ms = 5000;
  std::int64_t known_ms = 24 * 3600 * 1000;
};

// What is remembered of one key (one name or one address).
struct KeyState {
  // Times of the latest failures, oldest first; at most rules.failures.
  std::vector<std::int64_t> failures;
  // While slowed down, the earliest time of the next try.
  std::int64_t next_try_ms = 0;

  // `rules.failures` failures within the window before `now`.
  bool SlowedDown(const LoginRules& rules, std::int64_t now) const;
  // No failure within the window before `now`.
  bool Clean(const LoginRules& rules, std::int64_t now) const;
  // Nothing left worth keeping at `now`: no failure within the window and
  // no slot ahead.
  bool Forgotten(const LoginRules& rules, std::int64_t now) const;
};

struct Admission {
  bool refused = false;      // too far behind: answer without a check
  std::int64_t wait_ms = 0;  // before the check, or before the refusal
  bool first = false;        // goes before tries with failures when hashing is busy
  bool clear = true;         // neither key held it back (see Clear)
};

// Decides for a try at `now` and, unless it is refused, takes its slot in
// the keys (so the next try of a slowed-down key waits for the one after).
Admission Admit(const LoginRules& rules, KeyState* name, KeyState* address, bool known,
                std::int64_t now);

// Neither key holds the try back at `now`: the name is not slowed down, nor
// the address (unless the name is known there). A try admitted at once
// looks again when it gets to hash, so that a burst of tries for a fresh
// key does not all go through before their failures are counted.
bool Clear(const LoginRules& rules, const KeyState& name, const KeyState& address, bool known,
           std::int64_t now);

// Remembers a failed try at `at`.
void RecordFailure(const LoginRules& rules, KeyState* key, std::int64_t at);

// The keys under which a try is remembered: its name (case-blind), its
// address, and the two together (a name known at an address). Long names are
// cut, so a key stays small whatever a client sends.
std::string NameKey(const std::string& name);
std::string AddressKey(const std::string& address);
std::string KnownKey(const std::string& name, const std::string& address);

}  // namespace qdb::server
