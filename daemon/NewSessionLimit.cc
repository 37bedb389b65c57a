// NewSessionLimit.cc: new sessions per address in a sliding minute.
#include "daemon/NewSessionLimit.h"

#include <iterator>

namespace nimbald {
namespace {

// Drops the times that lie a minute or more back, and any ahead of the clock
// (it was set back): they would hold the address off for as long.
void DropOld(std::deque<std::time_t>& times, std::time_t now) {
  while (!times.empty() &&
         (now - times.front() >= NewSessionLimit::kWindow || times.front() > now)) {
    times.pop_front();
  }
}

}  // namespace

bool NewSessionLimit::Admit(const std::string& address, std::time_t now) {
  if (cap_ <= 0) return true;
  std::deque<std::time_t>& times = recent_[address];
  DropOld(times, now);
  if (times.size() >= static_cast<std::size_t>(cap_)) return false;
  times.push_back(now);
  return true;
}

void NewSessionLimit::Prune(std::time_t now) {
  for (auto it = recent_.begin(); it != recent_.end();) {
    DropOld(it->second, now);
    it = it->second.empty() ? recent_.erase(it) : std::next(it);
  }
}

}  // namespace nimbald
