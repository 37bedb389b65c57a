// The worker pool: every body starts at once, however many are running, and
// a body goes to the thread that became idle last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "daemon/WorkerPool.h"

namespace nimbald {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, for at most ten seconds.
template <class F>
bool Eventually(F done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(WorkerPool, EveryBodyStartsWhileTheOthersStillRun) {
  for (int bodies : {1, 3, static_cast<int>(WorkerPool::kReserve) + 8}) {
    WorkerPool pool;
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < bodies; ++i) {
      pool.Submit([&] {
        ++started;
        while (!release.load()) std::this_thread::sleep_for(1ms);
      });
    }
    EXPECT_TRUE(Eventually([&] { return started.load() == bodies; }))
        << bodies << " bodies, " << started << " started";
    EXPECT_EQ(static_cast<std::size_t>(bodies), pool.ThreadCount());
    release = true;
    EXPECT_TRUE(Eventually([&] { return pool.IdleCount() == static_cast<std::size_t>(bodies); }));
  }
}

TEST(WorkerPool, ABodyGoesToTheThreadThatBecameIdleLast) {
  WorkerPool pool;
  constexpr int kThreads = 4;
  std::mutex mutex;
  std::vector<std::thread::id> ids(kThreads);
  std::atomic<int> release{-1};
  std::atomic<int> started{0};
  for (int i = 0; i < kThreads; ++i) {
    pool.Submit([&, i] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ids[i] = std::this_thread::get_id();
      }
      ++started;
      while (release.load() < i) std::this_thread::sleep_for(1ms);
    });
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == kThreads; }));
  // The bodies end one after the other, so the threads become idle in order.
  for (int i = 0; i < kThreads; ++i) {
    release = i;
    ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == static_cast<std::size_t>(i + 1); }));
  }
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> ran{false};
    std::thread::id where;
    pool.Submit([&] {
      where = std::this_thread::get_id();
      ran = true;
    });
    ASSERT_TRUE(Eventually([&] { return ran.load() && pool.IdleCount() == kThreads; }));
    EXPECT_EQ(ids[kThreads - 1], where) << "round " << round;
    EXPECT_EQ(static_cast<std::size_t>(kThreads), pool.ThreadCount()) << "no thread was added";
  }
}

TEST(WorkerPool, BodiesFromManySubmittersAllRunAndLaterBodiesReuseTheirThreads) {
  constexpr int kSubmitters = 4;
  constexpr int kEach = 2000;
  constexpr int kLater = 200;
  std::atomic<int> ran{0};
  {
    WorkerPool pool;
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
      submitters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) pool.Submit([&] { ++ran; });
      });
    }
    for (std::thread& t : submitters) t.join();
    EXPECT_TRUE(Eventually([&] { return ran.load() == kSubmitters * kEach; }));
    // How many threads the burst needed depends on the scheduler; once it is
    // over, bodies that come one at a time must not need a new one.
    EXPECT_TRUE(Eventually([&] { return pool.IdleCount() == pool.ThreadCount(); }));
    const std::size_t threads = pool.ThreadCount();
    for (int i = 0; i < kLater; ++i) {
      std::atomic<bool> done{false};
      pool.Submit([&] { done = true; });
      ASSERT_TRUE(Eventually([&] { return done.load(); }));
      EXPECT_TRUE(Eventually([&] { return pool.IdleCount() == pool.ThreadCount(); }));
    }
    EXPECT_EQ(threads, pool.ThreadCount()) << "a later body started a thread of its own";
  }  // the destructor ends and joins every thread
  EXPECT_EQ(kSubmitters * kEach, ran.load());
}

}  // namespace
}  // namespace nimbald
