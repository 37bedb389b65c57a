// Tests of prHandle over plain heap blocks and memory-manager handles.
#include "prim/prHandle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "prim/prString.h"

namespace {

// Each test chooses its mode and restores the plain-heap default.
class prHandleTest : public ::testing::TestWithParam<bool> {
 protected:
  // The mode is a class-wide setting, so it must be chosen before a test body creates its first
  // handle.
  void SetUp() override { prHandle::UseMM(GetParam()); }
  void TearDown() override {
    prHandle::UseMM(false);
    prHandle::SetDefaults(prHandle::kDefault, prHandle::kDefault);
  }
};

TEST_P(prHandleTest, AllocateLockWriteAndSize) {
  prHandle h(true, 64);
  EXPECT_NE(0ul, static_cast<unsigned long>(h));
  // In plain mode a handle with memory converts to the shared marker kPlainBlock; in manager mode
  // it converts to something else. The comparison is therefore true exactly when the parameter is.
  EXPECT_EQ(GetParam(), static_cast<unsigned long>(h) != prHandle::kPlainBlock);
  EXPECT_EQ(64u, h.GetSize());
  char* p = static_cast<char*>(h.Lock());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, p[63]);  // zero-filled
  std::strcpy(p, "in the block");
  h.Unlock();
  EXPECT_STREQ("in the block", static_cast<char*>(h.Lock()));
  h.Unlock();
  // Growing may move the block, so the pointer from the earlier Lock is not reused; the text is
  // read through a new Lock.
  ASSERT_TRUE(h.Resize(200));
  EXPECT_EQ(200u, h.GetSize());
  EXPECT_STREQ("in the block", static_cast<char*>(h.Lock()));
  h.Unlock();
}

TEST_P(prHandleTest, NoMemory) {
  prHandle none;
  prHandle zero(true, 0);
  EXPECT_EQ(nullptr, none.Lock());
  EXPECT_EQ(0u, none.GetSize());
  EXPECT_EQ(0ul, static_cast<unsigned long>(zero));
  EXPECT_EQ(0u, zero.GetSize());
}

TEST_P(prHandleTest, CopiesOwnTheirOwnMemory) {
  prHandle a(true, 16);
  std::strcpy(static_cast<char*>(a.Lock()), "original");
  a.Unlock();
  prHandle b(a);
  prHandle c;
  c = a;
  prHandle& same = c;
  // Self-assignment must not release the block before copying from it; the later check of c would
  // show the loss.
  c = same;
  std::strcpy(static_cast<char*>(b.Lock()), "changed");
  b.Unlock();
  EXPECT_STREQ("original", static_cast<char*>(a.Lock()));
  a.Unlock();
  EXPECT_STREQ("original", static_cast<char*>(c.Lock()));
  c.Unlock();
  // Both blocks are locked at the same moment, so equal addresses could only mean shared memory.
  EXPECT_NE(a.Lock(), b.Lock());
  a.Unlock();
  b.Unlock();
}

TEST_P(prHandleTest, StringFromHandle) {
  prHandle h(true, 12);
  // Eight bytes cover both words, the NUL between them and the literal's own terminator. The
  // embedded NUL is what separates the 3-byte case from the 12-byte ones.
  std::memcpy(h.Lock(), "abc\0def", 8);
  h.Unlock();
  const struct {
    unsigned len;
    unsigned size;
    const char* start;
  } kCases[] = {
      {0, 12, "abc"},                    // the handle's size
      {prString::kWholeText, 3, "abc"},  // up to the first NUL
      {5, 5, "abc"},
      {500, 12, "abc"},  // never past the block
  };
  for (const auto& c : kCases) {
    prString s(h, c.len);
    EXPECT_EQ(c.size, s.GetSize()) << c.len;
    // This comparison stops at the first NUL, so the size check above is what tells the cases
    // apart.
    EXPECT_STREQ(c.start, s) << c.len;
  }
  EXPECT_EQ(0u, prString(prHandle(), 0).GetSize());
}

INSTANTIATE_TEST_SUITE_P(PlainAndManager, prHandleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Manager" : "Plain"; });

TEST(prHandle, NonOwningHandleLeavesTheManagerHandleAlive) {
  core_HandleId id = core_HandleAlloc(32, 2, 31);
  ASSERT_NE(0u, id);
  {
    prHandle wrap(id, false);
    EXPECT_EQ(32u, wrap.GetSize());
    prHandle copy(wrap);
    EXPECT_EQ(id, static_cast<unsigned long>(copy));  // not duplicated
  }
  // Both wrappers are gone by now, and the block still reports its 32 bytes. Once an owning handle
  // has been destroyed, the same query gives 0.
  EXPECT_EQ(32u, core_HandleSize(id));
  { prHandle owner(id, true); }
  EXPECT_EQ(0u, core_HandleSize(id));
}

TEST(prHandle, ResizeWithoutMemoryTakesAManagerHandle) {
  prHandle h;
  // Plain mode is in force here, yet a handle that starts without memory gets a manager block from
  // Resize.
  ASSERT_TRUE(h.Resize(10));
  EXPECT_NE(0ul, static_cast<unsigned long>(h));
  EXPECT_NE(prHandle::kPlainBlock, static_cast<unsigned long>(h));
  EXPECT_EQ(10u, h.GetSize());
}

TEST(prHandle, ClassSettings) {
  EXPECT_FALSE(prHandle::UsingMM());
  prHandle::UseMM(true);
  EXPECT_TRUE(prHandle::UsingMM());
  prHandle::SetDefaults(7, 3);
  prHandle h(true, 8);
  EXPECT_EQ(8u, h.GetSize());
  // h outlives this switch: it was made in manager mode and is destroyed in plain mode, so its
  // release has to follow the handle itself and not the current setting.
  prHandle::UseMM(false);
  prHandle::SetDefaults(prHandle::kDefault, prHandle::kDefault);
}

TEST(prHandleDeathTest, NullDeleteReleasesNothing) {
  // The child exits with 0 only if the block still reports 8 bytes after its owning handle is
  // destroyed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // NullDelete lasts for the life of the process: try it in a child.
  EXPECT_EXIT(
      {
        core_HandleId id = core_HandleAlloc(8, 2, 31);
        prHandle::NullDelete();
        { prHandle owner(id, true); }
        std::exit(core_HandleSize(id) == 8 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
