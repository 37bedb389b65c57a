// Text comparison, the clock, memory figures and the volume path.
#include <gtest/gtest.h>

#include "coreapi/core_System.h"
#include "coreapi/core_Text.h"
#include "coreapi/core_Volume.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CoreText, ComparesWithoutRegardToCase) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } kCases[] = {
      {"pc-437", "PC-437", 0}, {"C00", "c00", 0}, {"", "", 0},       {nullptr, "", 0},
      {"abc", "abd", -1},      {"abd", "ABC", 1}, {"ab", "abc", -1}, {"\xe9", "\xc9", 1},
  };
  for (const auto& k : kCases) {
    EXPECT_EQ(Sign(core_TextCompare(k.a, k.b)), k.sign) << (k.a ? k.a : "(null)") << " / " << k.b;
  }
}

TEST(CoreSystem, ClockNeverGoesBackAndMemoryFiguresAreSane) {
  unsigned long first = core_Clock();
  EXPECT_GE(core_Clock(), first);
  // A sanitizer's shadow memory can make the virtual size exceed the
  // machine's memory, so the two figures are not compared.
  EXPECT_GT(core_MemoryFigure(kCoreMemoryUsed), 0u);
  EXPECT_GT(core_MemoryFigure(kCoreMemoryAllowed), 0u);
  EXPECT_EQ(core_MemoryFigure(1), 0u);
}

TEST(CoreVolume, PathAndOnlyMode) {
  core_SetVolumePath(nullptr);
  EXPECT_STREQ(core_GetVolumePath(), "");
  EXPECT_FALSE(core_IsVolumePathOnly());
  core_VolumePathOnly();
  core_SetVolumePath("/srv/databases");
  EXPECT_STREQ(core_GetVolumePath(), "/srv/databases");
  EXPECT_TRUE(core_IsVolumePathOnly());
  core_SetVolumePath("");  // clearing ends the only mode too
  EXPECT_STREQ(core_GetVolumePath(), "");
  EXPECT_FALSE(core_IsVolumePathOnly());
}

}  // namespace
