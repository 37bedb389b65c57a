// The core error status: pending errors, texts by code, levels, message
// files and the CRERRORS overrides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "coreapi/core_Config.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_ErrorStatus.h"

namespace {

// Exercises the core error status through its free functions and the static calls of
// core_ErrorStatus. Stored message texts outlive a single call, so they are cleared on both sides
// of a test and a text set for code 17 in one test cannot answer a lookup in the next. TearDown
// also closes the last level, which drops an error that a test leaves pending.
class CoreError : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ErrorClearMessages();
    core_ErrorStatus::Initialize();
  }
  void TearDown() override {
    core_ErrorCloseLast();
    core_ErrorClearMessages();
  }
};

TEST_F(CoreError, SetResetAndTexts) {
  // Code 17 has a stored text, which is used when the caller passes null or an empty text; a text
  // of the caller's own wins over it. Code 99 has none stored and gets the generic "Core error
  // 99".
  core_ErrorSetMessage(17, "Database not found");
  const struct {
    long code;
    const char* text;
    int pending;
    const char* want;
  } kCases[] = {
      {17, nullptr, 1, "Database not found"},
      {17, "", 1, "Database not found"},
      {17, "own text", 1, "own text"},
      {99, nullptr, 1, "Core error 99"},
      {0, "ignored", 0, ""},
  };
  for (const auto& k : kCases) {
    // There is no reset between rows, so the last row also shows that setting code 0 clears the
    // error left by 99 and ignores the text given with it.
    core_ErrorSet(k.code, k.text);
    EXPECT_EQ(core_ErrorPending(), k.pending) << k.code;
    EXPECT_EQ(core_ErrorCode(), k.pending ? k.code : 0) << k.code;
    EXPECT_STREQ(core_ErrorText(), k.want) << k.code;
  }
  core_ErrorSet(5, "x");
  core_ErrorReset();
  EXPECT_EQ(core_ErrorPending(), 0);
  EXPECT_STREQ(core_ErrorText(), "");
}

TEST_F(CoreError, LevelsUnwindAsTheFatalHandlerDoes) {
  EXPECT_EQ(core_ErrorLevelCount(), 1);
  core_ErrorSet(1, "outer");
  core_ErrorOpenLevel();
  core_ErrorOpenLevel();
  EXPECT_EQ(core_ErrorLevelCount(), 3);
  EXPECT_EQ(core_ErrorPending(), 0);  // a new level starts clear
  // This error belongs to the third level and goes with it. The loop releases 3 to 2 to 1 and
  // stops, and the error set on the first level is found unchanged.
  core_ErrorSet(2, "inner");
  while (core_ErrorLevelCount() >= 2) core_ErrorReleaseLevel();
  EXPECT_EQ(core_ErrorLevelCount(), 1);
  EXPECT_STREQ(core_ErrorText(), "outer");
  core_ErrorReleaseLevel();  // never below one level
  EXPECT_EQ(core_ErrorLevelCount(), 1);
  // Unlike a release, closing takes the last level too: the count falls to 0 and "outer" is gone
  // with it.
  core_ErrorCloseLast();
  EXPECT_EQ(core_ErrorLevelCount(), 0);
  EXPECT_EQ(core_ErrorPending(), 0);
  core_ErrorSet(3, "no level open");  // still works
  EXPECT_EQ(core_ErrorCode(), 3);
}

TEST_F(CoreError, EachThreadHasItsOwnStatus) {
  core_ErrorSet(4, "main");
  // The thread is joined before the text is read again, so "other" has certainly been set by then
  // and would show if the status were shared.
  std::thread([] {
    EXPECT_EQ(core_ErrorPending(), 0);
    core_ErrorSet(8, "other");
  }).join();
  EXPECT_STREQ(core_ErrorText(), "main");
}

TEST_F(CoreError, MessageFileAndConfigOverrides) {
  char dir[] = "/tmp/coreapi_errXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/qxcore.err";
  // The good lines cover a CRLF ending, a hexadecimal code (0x10 is 16) and "=" as separator.
  // Three lines count as bad: "abc" is no number, 30 has no text, and 40x runs on into a letter.
  // The "#" line and the empty line are skipped without being counted.
  std::ofstream(path, std::ios::binary) << "# core messages\n"
                                           "1 Out of resources\r\n"
                                           "0x10  Sixteen\n"
                                           "20=Twenty\n"
                                           "\n"
                                           "abc not a code\n"
                                           "30\n"
                                           "40x glued\n";
  int bad = -1;
  // Bad lines do not make the load fail; they are only counted in the second argument, which may
  // be left out, as the missing-file check below does.
  ASSERT_TRUE(core_ErrorStatus::LoadMessages(path.c_str(), &bad));
  EXPECT_EQ(bad, 3);
  const struct {
    long code;
    const char* want;
  } kCases[] = {
      {1, "Out of resources"}, {16, "Sixteen"}, {20, "Twenty"}, {30, nullptr}, {40, nullptr},
  };
  for (const auto& k : kCases) {
    const char* got = core_ErrorMessage(k.code);
    if (k.want) {
      ASSERT_NE(got, nullptr) << k.code;
      EXPECT_STREQ(got, k.want) << k.code;
    } else {
      EXPECT_EQ(got, nullptr) << k.code;
    }
  }
  core_Config config;
  // Code 20 is in the message file as well, so it shows that the configuration wins; 21 exists
  // only here and shows that the prefix is matched without regard to case.
  config.StoreItem("CRERRORS.20", "Site text");
  config.StoreItem("crerrors.21", "Lower case prefix");
  config.StoreItem("CRERRORS.x", "not a code");
  config.StoreItem("OTHER.22", "other prefix");
  core_ErrorStatus::SetErrorConfig(&config, "CRERRORS");
  EXPECT_STREQ(core_ErrorMessage(20), "Site text");
  EXPECT_STREQ(core_ErrorMessage(21), "Lower case prefix");
  EXPECT_EQ(core_ErrorMessage(22), nullptr);
  // Takes the local config out of use before it is destroyed at the end of the test.
  core_ErrorStatus::SetErrorConfig(nullptr, "CRERRORS");
  EXPECT_FALSE(core_ErrorStatus::LoadMessages((std::string(dir) + "/missing").c_str()));
  // The file has to go first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
