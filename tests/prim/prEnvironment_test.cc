// Tests of prEnvironment: debug levels, debug file, assertions.
#include "prim/prEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Checks how prEnvironment filters debug output by level, where that output goes, which instance
// is current and how the fatal paths end the process. Fixture tests get a scratch directory of
// their own and a file name inside it. Output is checked by reopening the file while an
// environment still has it open, so DebugOut must have delivered its text by the time it returns.
// The fatal paths run in child processes, outside the fixture.
class prEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "prim_env_XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    file_ = dir_ + "/debug.txt";
  }
  void TearDown() override {
    // The file has to go first, since rmdir removes only an empty directory. Tests that never
    // create the file just get an ignored error.
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Read() const {
    std::ifstream in(file_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string dir_, file_;
};

TEST_F(prEnvironmentTest, DebugOutHonoursTheLevelMask) {
  const struct {
    unsigned level, mask;
    bool written;
  } kCases[] = {
      {6, 1, false},
      {7, 1, true},
      {0, 0xFFFF, false},
      {0x100, 0x100, true},
      {0xFFFFFFFF, 0x80000000, true},
      {5, 0, false},
  };
  // One shared bit is enough: 6 is binary 110 and misses mask 1, while 7 is 111 and hits it. Start
  // empties the file, so each case reads back only its own output.
  for (const auto& c : kCases) {
    prEnvironment env(file_.c_str());
    env.Start();
    env.SetDebugLevel(c.level);
    EXPECT_EQ(c.written, env.CheckDebugLevel(c.mask));
    env.DebugOut(c.mask, "n=%d %s", 42, "x");
    EXPECT_EQ(c.written ? "n=42 x" : "", Read()) << c.level << "/" << c.mask;
  }
}

TEST_F(prEnvironmentTest, StartTruncatesTheFileAndCopiesShareIt) {
  {
    std::ofstream old(file_);
    old << "old content";
  }
  auto* env = new prEnvironment(file_.c_str());
  env->SetDebugLevel(1);
  env->Start();
  EXPECT_EQ("", Read());
  prEnvironment copy(*env);
  env->DebugOut(1, "a");
  delete env;  // the copy still holds the file open
  copy.DebugOut(1, "b");
  EXPECT_EQ("ab", Read());
  EXPECT_EQ(1u, copy.GetDebugLevel());
}

TEST_F(prEnvironmentTest, WithoutAFileOutputGoesToStandardError) {
  const char* kNames[] = {nullptr, "/nonexistent-dir/for/sure/debug.txt"};
  for (const char* name : kNames) {
    prEnvironment env(name);
    env.Start();
    env.SetDebugLevel(2);
    ::testing::internal::CaptureStderr();
    env.DebugOut(2, "to stderr %u", 7u);
    EXPECT_EQ("to stderr 7", ::testing::internal::GetCapturedStderr());
  }
}

TEST_F(prEnvironmentTest, CurrentEnvironment) {
  prEnvironment first;
  EXPECT_EQ(&first, prEnvironment::env);
  {
    prEnvironment second;
    EXPECT_EQ(&second, prEnvironment::env);
    first.Start();
    EXPECT_EQ(&first, prEnvironment::env);
    // Makes second current again just before it is destroyed, so its destructor is what has to
    // clear the pointer.
    second.Start();
  }
  EXPECT_EQ(nullptr, prEnvironment::env);  // never names a destroyed one
  first.SetIdleRate(9);
  EXPECT_EQ(9u, first.GetIdleRate());
  EXPECT_FALSE(first.Idle(true));
}

// No fixture: a death test's child runs SetUp but dies before TearDown, so a
// scratch directory made there would be left behind.
TEST(prEnvironmentDeathTest, AssertAndGrimReaperExitWith16) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto assert_with = [](const char* expression) {
    prEnvironment env;
    env.Start();
    env.SetDebugLevel(1);  // the message goes out under mask 0xFFFF
    env.Assert("file.cc", 12, expression);
  };
  EXPECT_EXIT(assert_with("x > 0"), ::testing::ExitedWithCode(16),
              "Assertion Failed - x > 0 in file.cc \\(12\\)");
  EXPECT_EXIT(assert_with(nullptr), ::testing::ExitedWithCode(16),
              "Assertion Failed - file.cc \\(12\\)");
  EXPECT_EXIT(prEnvironment().GrimReaper(), ::testing::ExitedWithCode(16), "");
}

}  // namespace
