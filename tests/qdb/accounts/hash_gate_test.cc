// hash_gate_test.cc: the bound on concurrent hashes, and tries without
// failures going first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qdb/accounts/HashGate.h"

namespace qdb::server {
namespace {

// Polls until `done` or ten seconds have passed.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, as the condition may have come true during the final sleep.
  return done();
}

TEST(HashGate, NeverMoreHoldersThanSlots) {
  HashGate gate(4);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // About a third of the passes go first, so both kinds of try compete for the slots.
        HashGate::Pass pass(gate, (t + i) % 3 == 0);
        int now = ++inside;
        int seen = most.load();
        // On failure compare_exchange_weak loads the current maximum into seen, so the loop ends
        // once this count is stored or is no longer the larger one.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(16u * 50u, gate.granted());
}

TEST(HashGate, AWaitingFirstTryGoesBeforeTheOthersAndTheOthersStillGetTheirTurn) {
  const struct {
    const char* name;
    int others;  // ordinary tries waiting before the first one comes
    int firsts;
  } kCases[] = {{"one first behind three", 3, 1}, {"two firsts behind five", 5, 2}};
  for (const auto& c : kCases) {
    // One slot, held from the start, makes all tries queue and then pass one at a time.
    HashGate gate(1);
    std::optional<HashGate::Pass> held;
    held.emplace(gate, false);
    std::mutex m;
    std::vector<std::string> order;
    std::vector<std::thread> threads;
    auto start = [&](bool first) {
      threads.emplace_back([&, first] {
        HashGate::Pass pass(gate, first);
        // The entry is added while the pass is still held, and with one slot that makes the list
        // the order of the grants.
        std::lock_guard<std::mutex> lock(m);
        order.push_back(first ? "first" : "other");
      });
    };
    for (int i = 0; i < c.others; ++i) start(false);
    // The ordinary tries must all be waiting before a first one comes; otherwise it could lead the
    // list by arriving early.
    ASSERT_TRUE(Eventually([&] { return gate.waiting() == c.others; })) << c.name;
    for (int i = 0; i < c.firsts; ++i) start(true);
    ASSERT_TRUE(Eventually([&] { return gate.waiting() == c.others + c.firsts; })) << c.name;
    held.reset();
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(static_cast<std::size_t>(c.others + c.firsts), order.size()) << c.name;
    for (int i = 0; i < c.firsts; ++i) EXPECT_EQ("first", order[i]) << c.name << " " << i;
    // The others are counted too, so going first may not shut them out; their own order is left
    // open.
    EXPECT_EQ(c.others, std::count(order.begin(), order.end(), "other")) << c.name;
  }
}

}  // namespace
}  // namespace qdb::server
