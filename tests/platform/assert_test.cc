// NM_ASSERT and NM_NEVER.
#include "platform/Assert.h"

#include <gtest/gtest.h>

namespace {

// Checks both outcomes of NM_NEVER: a good value passes through Recovered, while a negative one
// gives 0 with NDEBUG and ends the process without it.
int Recovered(int value) {
  if (NM_NEVER(value < 0)) return 0;
  return value;
}

TEST(Assert, NeverGivesItsConditionWhenItHolds) { EXPECT_EQ(7, Recovered(7)); }

#ifdef NDEBUG
TEST(Assert, NeverRecoversInReleaseBuilds) { EXPECT_EQ(0, Recovered(-1)); }
#else
TEST(AssertDeathTest, NeverAndAssertAbortInDebugBuilds) {
  EXPECT_DEATH(Recovered(-1), "unexpected|assertion failed: value < 0");
  EXPECT_DEATH(NM_ASSERT(1 + 1 == 3), "assertion failed: 1 \\+ 1 == 3");
}
#endif

}  // namespace
