// At most so many new sessions per address in any minute.
#include <gtest/gtest.h>

#include "daemon/NewSessionLimit.h"

namespace nimbald {
namespace {

TEST(NewSessionLimit, CountsEachAddressOverASlidingMinute) {
  NewSessionLimit limit;
  limit.SetCap(3);
  const std::time_t t = 5000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Admit("10.0.0.1", t + i)) << i;
  EXPECT_FALSE(limit.Admit("10.0.0.1", t + 10)) << "a fourth within the minute";
  EXPECT_TRUE(limit.Admit("10.0.0.2", t + 10)) << "other addresses are not held up";
  EXPECT_FALSE(limit.Admit("10.0.0.1", t + 59));
  EXPECT_TRUE(limit.Admit("10.0.0.1", t + 60)) << "the first has left the minute";
  EXPECT_FALSE(limit.Admit("10.0.0.1", t + 60));
  // A refusal is not counted: the address gets in as soon as room is made.
  EXPECT_TRUE(limit.Admit("10.0.0.1", t + 61));
}

TEST(NewSessionLimit, ZeroSwitchesItOffAndPruneForgetsQuietAddresses) {
  NewSessionLimit off;
  off.SetCap(0);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(off.Admit("10.0.0.1", 1));
  EXPECT_EQ(0u, off.Addresses());

  NewSessionLimit limit;
  EXPECT_EQ(NewSessionLimit::kDefaultCap, limit.Cap());
  limit.Admit("10.0.0.1", 100);
  limit.Admit("10.0.0.2", 150);
  limit.Prune(165);
  EXPECT_EQ(1u, limit.Addresses());
  limit.Prune(10);  // the clock went back: nothing ahead of it holds an address
  EXPECT_EQ(0u, limit.Addresses());
}

}  // namespace
}  // namespace nimbald
