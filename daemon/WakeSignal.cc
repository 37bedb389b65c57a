// WakeSignal.cc: the eventfd behind the main loop's wake-ups.
#include "daemon/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace nimbald {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::Notify() {
  if (pending_.exchange(true)) return;
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;
}

void WakeSignal::Consume() {
  // Read first, then clear the flag. Cleared first, a Notify in between
  // would write, the read would take that write too, and the flag would stay
  // set over a quiet fd: no later Notify would write, and the loop would
  // sleep through every wake-up from then on.
  std::uint64_t count;
  ssize_t ignored = ::read(fd_, &count, sizeof count);
  (void)ignored;
  pending_.store(false);
}

}  // namespace nimbald
