// LoginThrottle.h: where the failures that LoginRules weighs are kept.
//
// MemoryLoginThrottle keeps them in the memory of one long-lived process:
// qdbd sees every try itself, and a guesser's flood then costs no disk
// write and takes no lock for longer than a map lookup. FileLoginThrottle
// keeps them in the accounts file, for programs that check logins in many
// short-lived processes (the gateway's session processes, one per browser
// user, each checking its user's login against a local accounts file):
// what one process saw must be there for the next one.
// Invariants:
//  (1) every method is safe to call from several threads (and, for the file,
//      from several processes) at once;
//  (2) no method waits: Admit says how long the caller is to wait, and the
//      caller waits without holding anything of the throttle's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qdb/accounts/LoginRules.h"

namespace qdb::server {

// Milliseconds of some clock; each kind of throttle has its own default.
using LoginClock = std::function<std::int64_t()>;

class LoginThrottle {
 public:
  virtual ~LoginThrottle() = default;
  // Decides for a try now (see LoginRules.h) and takes its slot.
  virtual Admission Admit(const std::string& name, const std::string& address) = 0;
  // For a try admitted without a wait, just before it hashes: false when
  // failures of tries beside it have slowed its keys down since.
  virtual bool StillClear(const std::string& name, const std::string& address) = 0;
  // The outcome of a checked try: a failure counts against the name and the
  // address; a success makes the name known at the address.
  virtual void Record(const std::string& name, const std::string& address, bool good) = 0;
};

}  // namespace qdb::server
