// NewSessionLimit.h: at most so many new sessions per browser address in any
// minute.
//
// Every new session costs a process and its state files; one address may
// start at most `cap` of them in any 60 seconds (setting
// `www.max_new_sessions_per_minute`). Browsers behind one proxy share its
// address: a site behind a proxy raises the cap, or sets 0 to switch it off.
// Memory: at most `cap` times per address seen in the last minute.
// Main thread only.
#ifndef DAEMON_NEWSESSIONLIMIT_H
#define DAEMON_NEWSESSIONLIMIT_H

#include <ctime>
#include <deque>
#include <string>
#include <unordered_map>

namespace nimbald {

class NewSessionLimit {
 public:
  static constexpr long kDefaultCap = 30;
  static constexpr std::time_t kWindow = 60;

  // 0 or less: no cap.
  void SetCap(long cap) { cap_ = cap; }
  long Cap() const { return cap_; }

  // True, and the session counted, when `address` may start one more at `now`.
  bool Admit(const std::string& address, std::time_t now);
  // Forgets the addresses with no session in the last minute.
  void Prune(std::time_t now);
  std::size_t Addresses() const { return recent_.size(); }

 private:
  long cap_ = kDefaultCap;
  std::unordered_map<std::string, std::deque<std::time_t>> recent_;
};

}  // namespace nimbald

#endif
