// The user numbers the daemon honours: kept as long as their state may
// exist, forgotten after, and saved across restarts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "daemon/KnownUserNumbers.h"
#include "weblib/StateLifetime.h"

namespace nimbald {
namespace {

// Drives KnownUserNumbers with made-up times, so no case waits for a real clock. A number enters
// by NoteDrawn with the short first-page limit, moves to the longer lifetime once NoteSeen reports
// it again, and leaves by Forget or at an Expire call. Text and Parse carry the set as lines of
// number, time and a 0 or 1 for "came back"; Save and Load do the same through a file.
constexpr std::time_t kStart = 1000000;

TEST(KnownUserNumbers, EachNumberIsKeptAsLongAsItsStateMayLive) {
  const std::time_t kOnePage = weblib::kUnreturnedStateSeconds;
  const std::time_t kLifetime = 7200;
  const struct {
    const char* what;
    int requests;  // 1: the first page only
    bool loggedOut;
    std::time_t later;  // seconds after the last request
    bool kept;
  } kCases[] = {
      {"first page, just now", 1, false, 0, true},
      {"first page, at the limit", 1, false, kOnePage, true},
      {"first page, past the limit", 1, false, kOnePage + 1, false},
      {"came back, past the first-page limit", 2, false, kOnePage + 1, true},
      {"came back, at the lifetime", 3, false, kLifetime, true},
      {"came back, past the lifetime", 2, false, kLifetime + 1, false},
      {"logged out", 2, true, 0, false},
  };
  // Both limits are inclusive: with a lifetime of 7200, a number last seen 7200 seconds ago stays
  // and one of 7201 goes.
  for (const auto& c : kCases) {
    KnownUserNumbers numbers;
    numbers.SetLifetime(kLifetime);
    std::time_t now = kStart;
    numbers.NoteDrawn(77, now);
    // The argument moves the clock too, so "later" counts from the last request: with three
    // requests that is kStart + 60. With one request the loop never runs and the number keeps its
    // first-page state.
    for (int i = 1; i < c.requests; ++i) numbers.NoteSeen(77, now += 30);
    if (c.loggedOut) numbers.Forget(77);
    numbers.Expire(now + c.later);
    EXPECT_EQ(c.kept, numbers.Contains(77)) << c.what;
  }
}

TEST(KnownUserNumbers, TextReadsBackAndStrangeLinesAreSkipped) {
  KnownUserNumbers numbers;
  numbers.NoteDrawn(2, kStart);
  // 2^62, the highest number accepted, as 2 is the lowest; the refused lines below hold the
  // neighbours 1 and 2^62 + 1.
  numbers.NoteDrawn(4611686018427387904ull, kStart + 1);
  numbers.NoteSeen(4611686018427387904ull, kStart + 2);
  KnownUserNumbers copy;
  EXPECT_EQ(2u, copy.Parse(numbers.Text()));
  EXPECT_EQ(numbers.Text().size(), copy.Text().size());
  copy.Expire(kStart + weblib::kUnreturnedStateSeconds + 1);
  EXPECT_FALSE(copy.Contains(2)) << "read back as a first page";
  EXPECT_TRUE(copy.Contains(4611686018427387904ull)) << "read back as come back";

  const char* kBad[] = {
      "1 1000 1",                     // never drawn: below 2
      "42",                           // no time
      "4611686018427387905 1000 1",   // above 2^62
      "18446744073709551616 1000 1",  // beyond 64 bits
      "99 1000 2",                    // returned is 0 or 1
      "99 -5 1",
      "99  1000 1",
      "99 1000 1 x",
      "x99 1000 1",
      "",
  };
  for (const char* line : kBad) {
    KnownUserNumbers strange;
    EXPECT_EQ(0u, strange.Parse(std::string(line) + "\n")) << line;
    EXPECT_EQ(0u, strange.Count()) << line;
  }
  KnownUserNumbers mixed;
  // Only 98 counts: "junk" is no number, the carriage return spoils the line of 99, and 1 is below
  // the range. A strange line does not stop the ones after it from being read.
  EXPECT_EQ(1u, mixed.Parse("junk\n99 1000 1\r\n98 1000 0\n1 0 0"));
  EXPECT_TRUE(mixed.Contains(98));
}

TEST(KnownUserNumbers, SavedFileIsPrivateAndSurvivesARestart) {
  char dir[] = "/tmp/known-numbers-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  const std::string path = std::string(dir) + "/nimbald.users";
  {
    // The block ends this object before the file is read, so the file alone carries the number
    // over. Dirty is set by a change and cleared by a successful Save; a Load does not set it,
    // since memory and file then agree.
    KnownUserNumbers numbers;
    EXPECT_FALSE(numbers.Dirty());
    numbers.NoteDrawn(123456789, kStart);
    EXPECT_TRUE(numbers.Dirty());
    ASSERT_TRUE(numbers.Save(path.c_str()));
    EXPECT_FALSE(numbers.Dirty());
  }
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  KnownUserNumbers restarted;
  restarted.Load(path.c_str());
  EXPECT_TRUE(restarted.Contains(123456789));
  EXPECT_FALSE(restarted.Dirty());
  KnownUserNumbers missing;
  missing.Load((std::string(dir) + "/none").c_str());
  EXPECT_EQ(0u, missing.Count());
  EXPECT_FALSE(missing.Save((std::string(dir) + "/no/such/dir").c_str()));
  ::unlink(path.c_str());
  ::rmdir(dir);
}

TEST(KnownUserNumbers, TimesAheadOfTheClockCountFromNow) {
  KnownUserNumbers numbers;
  numbers.NoteDrawn(5, kStart + 100000);  // the clock has since been set back
  numbers.Expire(kStart);
  EXPECT_TRUE(numbers.Contains(5));
  // The number is gone one second past the limit counted from kStart, the time of the first
  // Expire, and not from the stamp 100000 seconds ahead.
  numbers.Expire(kStart + weblib::kUnreturnedStateSeconds + 1);
  EXPECT_FALSE(numbers.Contains(5));
}

}  // namespace
}  // namespace nimbald
