// template_trace_test.cc: with debug.templates, webuser.log names the
// template and the line of every call that gives nothing for a reason a
// template writer must know: an unknown macro, a macro not built yet, an
// include that was not found. Without it, nothing is written.
#include <unistd.h>

#include <sstream>
#include <vector>

#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_MacroReference.h"
#include "user/macro/www_TemplateTrace.h"

namespace {

class TemplateTrace : public MacroFixture {
 protected:
  void SetUp() override {
    MacroFixture::SetUp();
    char here[4096];
    ASSERT_NE(nullptr, ::getcwd(here, sizeof here));
    old_ = here;
    ASSERT_EQ(0, ::chdir(dir_.c_str()));  // webuser.log is written in the working directory
  }
  void TearDown() override {
    EXPECT_EQ(0, ::chdir(old_.c_str()));
    MacroFixture::TearDown();
  }
  // The log's lines without their 24-character time and its blank.
  std::vector<std::string> LogLines() {
    std::ifstream in(dir_ + "/webuser.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      EXPECT_GT(line.size(), 25u) << line;
      if (line.size() > 25) lines.push_back(line.substr(25));
    }
    return lines;
  }
  std::string old_;
};

// A macro of the tables whose family is not built yet, and its group; empty
// once every family is built.
MacroReferenceRow NotBuiltYet() {
  for (const MacroReferenceRow& r : MacroReference()) {
    if (!r.built && !r.family.empty()) return r;
  }
  return {};
}

// The page; line 3 calls `unbuilt`.
std::string PageText(const std::string& unbuilt) {
  return "<HTML>\n"
         "[QX_MACRO]QX.NOSUCH.MACRO[/QX_MACRO]\n"
         "[QX_MACRO]" +
         unbuilt +
         "[/QX_MACRO]\n"
         "[QX_MACRO]QX.INCLUDE FILENAME=\"missing.htm\"[/QX_MACRO]\n"
         "[QX_MACRO]QX.INCLUDE FILENAME=\"part.htm\"[/QX_MACRO]\n"
         "[QX_MACRO]QX.NOSUCH.MACRO[/QX_MACRO] [QX_MACRO]known.variable[/QX_MACRO]\n"
         "[QX_MACRO]QX.URLENCODE VALUE=\"a b\"[/QX_MACRO]\n"
         "<!-- [QX_MACRO]QX.IN.A.COMMENT[/QX_MACRO] -->\n"
         "</HTML>\n";
}

TEST_F(TemplateTrace, EachCallThatGivesNothingIsToldWithItsTemplateAndLine) {
  // With every family built, line 3 holds a variable, which tells nothing.
  MacroReferenceRow unbuilt = NotBuiltYet();
  Write("page.htm", PageText(unbuilt.name.empty() ? "known.variable" : unbuilt.name));
  Write("part.htm", "part\n[QX_MACRO]QX.PART.UNKNOWN\tNAME=x\n[/QX_MACRO]\n");
  Set("debug.templates", "yes");
  Set("known.variable", "v");
  Page("page.htm");
  std::vector<std::string> expected = {
      "template page.htm line 2: unknown macro \"QX.NOSUCH.MACRO\" (no macro and no variable of "
      "that name)",
      "template page.htm line 4: include \"missing.htm\" not found",
      "template part.htm line 2: unknown macro \"QX.PART.UNKNOWN NAME=x\" (no macro and no "
      "variable of that name)",
      "template page.htm line 6: unknown macro \"QX.NOSUCH.MACRO\" (no macro and no variable of "
      "that name)",
  };
  if (!unbuilt.name.empty()) {
    expected.insert(expected.begin() + 1, "template page.htm line 3: macro \"" + unbuilt.name +
                                              "\" is not built yet (" + unbuilt.group + ")");
  }
  EXPECT_EQ(expected, LogLines());
}

TEST_F(TemplateTrace, WithoutTheSettingNothingIsWritten) {
  Write("page.htm", PageText("QX.NOSUCH.OTHER"));
  Write("part.htm", "[QX_MACRO]QX.PART.UNKNOWN[/QX_MACRO]\n");
  for (const char* value : {"", "no", "1"}) {
    Set("debug.templates", value);
    Page("page.htm");
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(TemplateTrace, ACallFromPageTextNeverBreaksALogLine) {
  Set("debug.templates", "yes");
  Set("evil", "[QX_MACRO]QX.X\nFri Jan  1 00:00:00 2100 template forged[/QX_MACRO]");
  Write("page.htm",
        "[QX_MACRO]QX.ASSIGN NAME=\"out\" VALUE=evil INTERPRET=\"YES\"[/QX_MACRO]"
        "[QX_MACRO]QX.X\nsecond line[/QX_MACRO]\n");
  Page("page.htm");
  std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(0u, line.find("template page.htm")) << line;
  }
  EXPECT_EQ(
      "template page.htm line 1: unknown macro \"QX.X second line\" (no macro and no "
      "variable of that name)",
      lines.back());
  EXPECT_EQ("", TemplateProblemText("outside", "x")) << "no template, no line";
}

}  // namespace
