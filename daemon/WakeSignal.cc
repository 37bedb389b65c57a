// WakeSignal.cc: the eventfd behind the main loop's wake-ups.
#include "daemon/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Io.h"

namespace nimbald {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::Notify() {
  if (pending_.exchange(true)) return;
  if (!fd_) return;
  std::uint64_t one = 1;
  platform::WriteAll(fd_.get(), &one, sizeof one);
}

void WakeSignal::Consume() {
  // Read first, then clear the flag. Cleared first, a Notify in between
  // would write, the read would take that write too, and the flag would stay
  // set over a quiet fd: no later Notify would write, and the loop would
  // sleep through every wake-up from then on.
  std::uint64_t count;
  platform::ReadSome(fd_.get(), &count, sizeof count);
  pending_.store(false);
}

}  // namespace nimbald
