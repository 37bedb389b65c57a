// Command answers: whatever the macros print follows the head's empty line,
// and the head holds only checked header lines. Page heads check the values
// they are built from too.
#include <string>

#include "tests/user/macro/MacroFixture.h"
#include "tests/user/macro/TestFamily.h"

namespace {

class CommandAnswer : public MacroFixture {
 protected:
  void SetUp() override {
    test_family::Register();
    MacroFixture::SetUp();
  }
  std::string Command(const std::string& calls) {
    Set("url", "cmd");
    Set("URL.ARGS", calls.c_str());
    const prString& answer = session_.RunCommands();
    return std::string(answer, answer.GetSize());
  }
};

TEST_F(CommandAnswer, PrintedTextNeverFormsHeaderLines) {
  const char* kInjected = "Set-Cookie: sid=attacker";
  for (const char* calls : {
           "QX.URLDECODE ENCODEDTEXT=\"Set-Cookie:%20sid=attacker%0A%0A<script>x()</script>\"",
           "QX.URLDECODE ENCODEDTEXT=\"Content-type:%20text/html%0ASet-Cookie:%20sid=attacker"
           "%0A%0A<script>x()</script>\"",
           "QX.URLDECODE ENCODEDTEXT=\"%0ASet-Cookie:%20sid=attacker%0A%0A\"",
       }) {
    std::string answer = Command(calls);
    std::size_t end = answer.find("\n\n");
    ASSERT_NE(std::string::npos, end) << answer;
    EXPECT_EQ("Content-type: text/plain", answer.substr(0, end)) << calls;
    EXPECT_NE(std::string::npos, answer.find(kInjected, end)) << "the text is still answered";
  }
}

TEST_F(CommandAnswer, HeaderLinesComeOnlyFromTheSessionsHeaderCalls) {
  // A family's macro sets its answer's type through the session; the text it
  // prints follows the head.
  EXPECT_EQ("Content-type: application/xml\n\n<doc/>", Command("TEST.TYPED.ANSWER"));
  // Each command answer starts from a fresh head.
  EXPECT_EQ("Content-type: text/plain\n\nx%20y", Command("QX.URLENCODE VALUE=\"x y\""));
  // A value that could end the line is refused, and the refusal is said.
  EXPECT_FALSE(session_.SetAnswerHeader("Content-type", prString("text/xml\nSet-Cookie: a=b")));
  EXPECT_NE(std::string::npos, Var("qx.warning.msg.p").find("Content-type"));
  EXPECT_EQ("Content-type: text/plain\n\n", session_.AnswerHead().Text());
  EXPECT_TRUE(session_.SetAnswerHeader("Content-type", prString("text/xml")));
  session_.Reset();
  EXPECT_EQ("Content-type: text/plain\n\n", session_.AnswerHead().Text());
}

TEST_F(CommandAnswer, PageHeadsRefuseValuesThatAreNotTokens) {
  Write("p.htm", "<HTML>body</HTML>");
  const struct {
    const char* label;
    const char* output;
    const char* variable;
    const char* value;
    const char* head;
  } kCases[] = {
      {"download name", "FILE", "qx.output.filename", "recs.txt",
       "Content-type: application/octet-stream\nContent-disposition: inline; "
       "filename=recs.txt\n\n"},
      {"download name with a line", "FILE", "qx.output.filename", "x\nSet-Cookie: a=b",
       "Content-type: application/octet-stream\nContent-disposition: inline; "
       "filename=download.txt\n\n"},
      {"character set", "", "QX.DATABASE.CHARSET", "ISO-8859-2",
       "Content-type: text/html charset=ISO-8859-2\n\n"},
      {"character set with a line", "", "QX.DATABASE.CHARSET", "utf-8\nSet-Cookie: a=b",
       "Content-type: text/html\n\n"},
  };
  for (const auto& c : kCases) {
    session_.SetConfig(nullptr, false);
    Set("www.connection.template_directory", dir_.c_str());
    Set("qx.output", c.output);
    Set(c.variable, c.value);
    std::string page = Page("p.htm");
    EXPECT_EQ(c.head, page.substr(0, page.find("\n\n") + 2)) << c.label;
    bool refused = std::string(c.value).find('\n') != std::string::npos;
    EXPECT_EQ(refused, !Var("qx.warning.msg.p").empty()) << c.label;
  }
}

}  // namespace
