// Macros with side effects refuse inside the untrusted scope, through the
// mark on their table row alone; outside it they run.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/user/macro/MacroFixture.h"
#include "tests/user/macro/TestFamily.h"
#include "user/macro/www_UntrustedMacroScope.h"

namespace {

class SideEffects : public MacroFixture {
 protected:
  void SetUp() override {
    test_family::Register();
    MacroFixture::SetUp();
    test_family::gSideEffectRuns = 0;
  }
  std::string Command(const std::string& calls) {
    Set("url", "cmd");
    Set("URL.ARGS", calls.c_str());
    const prString& answer = session_.RunCommands();
    return std::string(answer, answer.GetSize());
  }
};

TEST_F(SideEffects, RowsThatChangeThingsAreMarked) {
  // The product's rows that run, write, delete, store or end something, the
  // ones whose handlers exist and the ones still to come; and some that
  // only print or set the request's variables.
  const struct {
    const char* name;
    bool marked;
  } kCases[] = {
      {"QX.EXEC", true},
      {"QX.SAVE", true},
      {"QX.EXIT.NOW", true},
      {"QX.ALERT.STORE", true},
      {"QX.ALERT.DELETE", true},
      {"QX.ALERT.RUNEBASELINE", true},
      {"QX.SAVE.HISTORY_LIST", true},
      {"QX.DELETE.HISTORY_LIST", true},
      {"QX.ASSIGN", false},
      {"QX.INCLUDE", false},
      {"QX.GETVALUE", false},
      // Logout deletes the user's state and ends the session.
      {"QX.QDB.LOGOUT", true},
  };
  for (const auto& c : kCases) {
    const MacroEntry* row = nullptr;
    for (const auto& group : session_.Helpers()) {
      for (unsigned i = 0; i < group->EntryCount() && !row; ++i) {
        if (group->Entry(i).Name() == c.name) row = &group->Entry(i);
      }
    }
    ASSERT_NE(nullptr, row) << c.name;
    EXPECT_EQ(c.marked, row->HasSideEffects()) << c.name;
  }
}

TEST_F(SideEffects, RefusedCallsRunNothingAndSaySo) {
  const struct {
    const char* calls;
    const char* refused;
  } kCases[] = {
      {"TEST.SIDE.EFFECT", "TEST.SIDE.EFFECT"},
      {"QX.EXEC ProgName=\"anything\" ProgInputData=\"x\"", "QX.EXEC"},
      {"QX.SAVE template=\"t.htm\" filebase=\"f\"", "QX.SAVE"},
      {"QX.EXIT.NOW", "QX.EXIT.NOW"},
      // Inside a template the command includes, and stopping what follows.
      {"QX.INCLUDE FILENAME=\"runs.htm\", TEST.SIDE.EFFECT", "TEST.SIDE.EFFECT"},
  };
  Write("t.htm", "saved");
  Write("runs.htm", "before [QX_MACRO]TEST.SIDE.EFFECT[/QX_MACRO] after");
  Set("qx.usernumber.p", "5");
  for (const auto& c : kCases) {
    Set("qx.url_directory.p", dir_.c_str());
    std::string answer = Command(c.calls);
    EXPECT_EQ(std::string("Content-type: text/plain\n\n") + c.refused +
                  " may not be called from a request.",
              answer)
        << c.calls;
    EXPECT_EQ(0, test_family::gSideEffectRuns) << c.calls;
    session_.Reset();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/download")) << "QX.SAVE wrote";
}

TEST_F(SideEffects, TheSameCallsRunFromTemplates) {
  EXPECT_EQ("ran", Expand("[QX_MACRO]TEST.SIDE.EFFECT[/QX_MACRO]"));
  EXPECT_EQ(1, test_family::gSideEffectRuns);
  {
    www_UntrustedMacroScope untrusted;
    EXPECT_EQ("", Expand("[QX_MACRO]TEST.SIDE.EFFECT[/QX_MACRO]"));
  }
  EXPECT_EQ(1, test_family::gSideEffectRuns);
  EXPECT_EQ("DENIED", std::string(session_.GetErrorCode()));
  session_.Reset();
  EXPECT_EQ("ran", Expand("[QX_MACRO]TEST.SIDE.EFFECT[/QX_MACRO]"));
  EXPECT_EQ(2, test_family::gSideEffectRuns);
}

}  // namespace
