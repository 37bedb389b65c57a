// The handle table: allocation, locks, resize, copies and whole-file reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "coreapi/core_Handle.h"

namespace {

// Exercises blocks that are reached through ids: a lock turns an id into a pointer, which is used
// until the matching unlock. Resizing may move an unlocked block, so the tests lock again
// afterwards to get a fresh pointer. Failed calls show as 0 or a null pointer, and freeing or
// unlocking id 0 is ignored. Whole files come back as such blocks too, and the caller frees them.
TEST(CoreHandle, AllocLockResizeDupFree) {
  core_HandleId h = core_HandleAlloc(10, 2, 31);
  ASSERT_NE(h, 0u);
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(core_HandleSize(h), 10u);
  char* p = static_cast<char*>(core_HandleLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
  std::memcpy(p, "0123456789", 10);
  core_HandleUnlock(h);

  // The copy is taken before h shrinks, so d must still hold all ten digits afterwards.
  core_HandleId d = core_HandleDup(h);
  ASSERT_NE(d, 0u);
  EXPECT_NE(d, h);
  EXPECT_EQ(core_HandleResize(h, 4), h);
  EXPECT_EQ(core_HandleResize(h, 5000), h);
  p = static_cast<char*>(core_HandleLock(h));
  EXPECT_EQ(std::string(p, 5), std::string("0123\0", 5));  // shrink then grow reads zeros
  EXPECT_EQ(p[4999], 0);
  core_HandleUnlock(h);
  char* q = static_cast<char*>(core_HandleLock(d));
  EXPECT_EQ(std::string(q, 10), "0123456789");
  core_HandleUnlock(d);

  core_HandleFree(h);
  core_HandleFree(d);
  EXPECT_EQ(core_HandleLock(h), nullptr);
  EXPECT_EQ(core_HandleSize(h), 0u);
  EXPECT_EQ(core_HandleResize(h, 3), 0u);
  EXPECT_EQ(core_HandleDup(h), 0u);
  core_HandleFree(h);  // unknown: ignored
  core_HandleFree(0);
  core_HandleUnlock(0);
}

// Locks nest: three locks need three unlocks before the block may move. While it is locked,
// growing to 1048576 bytes fails and leaves the size at 8.
TEST(CoreHandle, ALockedBlockIsNeverMoved) {
  core_HandleId h = core_HandleAlloc(8, 2, 31);
  void* p = core_HandleLock(h);
  void* again = core_HandleLock(h);
  EXPECT_EQ(p, again);
  EXPECT_EQ(core_HandleResize(h, 1 << 20), 0u);  // would have to move
  EXPECT_EQ(core_HandleSize(h), 8u);
  EXPECT_EQ(core_HandleResize(h, 9), h);  // fits the reserved room
  EXPECT_EQ(core_HandleLock(h), p);
  core_HandleUnlock(h);
  core_HandleUnlock(h);
  core_HandleUnlock(h);
  EXPECT_EQ(core_HandleResize(h, 1 << 20), h);  // unlocked: may move
  core_HandleFree(h);
}

TEST(CoreHandle, ZeroSizeAndManyThreads) {
  // An empty block still has a nonzero id and a pointer that isn't null, so neither can be taken
  // for failure.
  core_HandleId z = core_HandleAlloc(0, 2, 31);
  ASSERT_NE(z, 0u);
  EXPECT_EQ(core_HandleSize(z), 0u);
  EXPECT_NE(core_HandleLock(z), nullptr);
  core_HandleUnlock(z);
  core_HandleFree(z);

  // Eight threads make 4000 blocks in all, each thread working on its own ids, so what they share
  // is the table itself.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        core_HandleId h = core_HandleAlloc(16, 2, 31);
        char* p = static_cast<char*>(core_HandleLock(h));
        p[0] = 'x';
        core_HandleUnlock(h);
        h = core_HandleResize(h, 64);
        core_HandleFree(h);
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST(CoreHandle, ReadWholeFileGivesTheExactBytesOrNothing) {
  char dir[] = "/tmp/coreapi_handleXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The length is given because the bytes hold a NUL: 20 is the 19 characters written plus the
  // literal's own terminator.
  const std::string bytes("line1\r\nbinary\0zero\n", 20);
  std::string file = std::string(dir) + "/t.htm";
  std::ofstream(file, std::ios::binary) << bytes;
  std::string empty = std::string(dir) + "/empty";
  std::ofstream(empty, std::ios::binary).flush();

  std::uint32_t size = 99;
  core_HandleId h = core_ReadWholeFile(file.c_str(), 0, 1, &size);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(core_HandleSize(h), bytes.size());
  const char* p = static_cast<const char*>(core_HandleLock(h));
  EXPECT_EQ(std::string(p, size), bytes);
  // One NUL follows the file's bytes and isn't counted in the size.
  EXPECT_EQ(p[size], '\0');
  core_HandleUnlock(h);
  core_HandleFree(h);

  h = core_ReadWholeFile(empty.c_str(), 0, 1, &size);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(size, 0u);
  core_HandleFree(h);

  const std::string kUnreadable[] = {std::string(dir) + "/missing", std::string(dir), ""};
  for (const auto& path : kUnreadable) {
    // 99 is put back each time, so the 0 expected must have been written by the failing call.
    size = 99;
    EXPECT_EQ(core_ReadWholeFile(path.c_str(), 0, 1, &size), 0u) << path;
    EXPECT_EQ(size, 0u) << path;
  }
  EXPECT_EQ(core_ReadWholeFile(nullptr, 0, 1, nullptr), 0u);
  std::remove(file.c_str());
  std::remove(empty.c_str());
  rmdir(dir);
}

}  // namespace
