// The main loop's wake-up: however notifications from many threads overlap
// with the loop consuming them, every piece of work published before a
// notification is seen after a wake-up, and the loop never sleeps through one.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "daemon/WakeSignal.h"

namespace nimbald {
namespace {

TEST(WakeSignal, QuietUntilNotifiedAndQuietAgainOnceConsumed) {
  WakeSignal wake;
  ASSERT_GE(wake.Fd(), 0);
  struct pollfd p = {wake.Fd(), POLLIN, 0};
  EXPECT_EQ(0, ::poll(&p, 1, 0));
  wake.Notify();
  wake.Notify();
  EXPECT_EQ(1, ::poll(&p, 1, 0));
  wake.Consume();
  EXPECT_EQ(0, ::poll(&p, 1, 0));
  wake.Notify();
  EXPECT_EQ(1, ::poll(&p, 1, 0)) << "a notification after consuming wakes the loop again";
}

TEST(WakeSignal, NoWakeUpIsLostWhileManyThreadsNotify) {
  constexpr int kThreads = 4;
  constexpr long kEach = 50000;
  WakeSignal wake;
  std::atomic<long> published{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> notifiers;
  for (int t = 0; t < kThreads; ++t) {
    notifiers.emplace_back([&] {
      for (long i = 0; i < kEach; ++i) {
        published.fetch_add(1);
        wake.Notify();
      }
      ++finished;
    });
  }
  // The loop's part: wait, consume, then look at the work. A lost wake-up
  // leaves work published that no wake-up ever announces.
  long seen = 0;
  bool lost = false;
  while (seen < kThreads * kEach) {
    struct pollfd p = {wake.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 2000) == 0) {
      if (finished.load() == kThreads) {
        lost = true;
        break;
      }
      continue;
    }
    wake.Consume();
    seen = published.load();
  }
  for (std::thread& t : notifiers) t.join();
  EXPECT_FALSE(lost) << "saw " << seen << " of " << kThreads * kEach;
}

}  // namespace
}  // namespace nimbald
