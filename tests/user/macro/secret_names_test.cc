// Passwords are never shown: no macro and no variable call prints a variable
// whose name contains "password", whatever way a template or a request names
// it; the login still gets the password.
#include <string>

#include "tests/user/macro/MacroFixture.h"
#include "user/session/www_ServerLink.h"

namespace {

// Puts one known password into session variables and searches for that text in whatever comes
// back. The fixture sets the variables before every test. The tests then try template calls, names
// passed on through file and form settings, and the command list of a request, looking at the
// output, the error text or the chosen form. The last test goes the other way: a recording link
// takes the place of the connection and must receive the password unchanged when the login is
// applied.
const char kSecret[] = "Sw0rdf1sh";

class SecretNames : public MacroFixture {
 protected:
  void SetUp() override {
    MacroFixture::SetUp();
    Set("QX.PASSWORD", kSecret);
    // A second name that only contains "password", so that a rule matching just the one full name
    // would fail.
    Set("qx.password.new", kSecret);
    Set("QX.USERNAME", "reader");
  }
};

// The cases reach the variable by direct call, through attributes and blocks, by indirect
// assignment, and in expressions, links and loops. The last two compare it with the password and
// print the password when they match, so output there would show that the comparison had seen the
// real value.
TEST_F(SecretNames, NoTemplateCallPrintsAPassword) {
  const struct {
    const char* label;
    const char* text;
  } kCases[] = {
      {"variable call", "[QX_MACRO]QX.PASSWORD[/QX_MACRO]"},
      {"variable call, other case", "[QX_MACRO]qx.PassWord.new[/QX_MACRO]"},
      {"get value", "[QX_MACRO]QX.GETVALUE MACRO=\"QX.PASSWORD\"[/QX_MACRO]"},
      {"get value encoded",
       "[QX_MACRO]QX.GETVALUE MACRO=\"qx.password\" URLENCODE=\"Y\"[/QX_MACRO]"},
      {"unquoted attribute", "[QX_MACRO]QX.URLDECODE ENCODEDTEXT=qx.password[/QX_MACRO]"},
      {"attribute block",
       "[QX_MACRO]QX.HTMLESCAPE TEXT=[QX_BLOCK][QX_MACRO]qx.password[/QX_MACRO]"
       "[/QX_BLOCK][/QX_MACRO]"},
      {"indirect assignment",
       "[QX_MACRO]QX.ASSIGN MACRO=\"copy\" VALUE=\"qx.password\" INTERPRET=\"INDIRECT\"[/QX_MACRO]"
       "[QX_MACRO]copy[/QX_MACRO]"},
      {"expression word",
       "[QX_MACRO]QX.ASSIGN MACRO=\"copy\" VALUE=\"qx.password\" INTERPRET=\"YES\"[/QX_MACRO]"
       "[QX_MACRO]copy[/QX_MACRO]"},
      {"expression call",
       "[QX_MACRO]QX.ASSIGN MACRO=\"copy\" VALUE=\"[QX.GETVALUE MACRO='qx.password']\" "
       "INTERPRET=\"YES\"[/QX_MACRO][QX_MACRO]copy[/QX_MACRO]"},
      {"link variables", "[QX_MACRO]QX.GENERATE_URL VARIABLES=\"qx.password\"[/QX_MACRO]"},
      {"link arguments", "[QX_MACRO]QX.GENERATE_URL ARGS=\"p=qx.password\"[/QX_MACRO]"},
      {"loop over a list variable",
       "[QX_MACRO]QX.FOREACH ITERATOR=\"LIST\" LISTNAMES=\"qx.password\" VARIABLE=\"v\" "
       "TEXT=[QX_BLOCK][QX_MACRO]v[/QX_MACRO][/QX_BLOCK][/QX_MACRO]"},
      {"comparison as an oracle",
       "[QX_MACRO]QX.IF CONDITION=\"EQ\" LeftValue=qx.password RightVALUE=\"Sw0rdf1sh\" "
       "THEN=\"Sw0rdf1sh\"[/QX_MACRO]"},
      {"list test as an oracle",
       "[QX_MACRO]QX.ISINLIST SELECTIONS=\"Sw0rdf1sh\" VALUE=qx.password "
       "IFTRUE=\"Sw0rdf1sh\"[/QX_MACRO]"},
  };
  for (const auto& c : kCases) {
    std::string out = Expand(c.text);
    EXPECT_EQ(std::string::npos, out.find(kSecret)) << c.label << ": " << out;
    // An error left pending could silence the macros of the next case, which would then pass
    // without having been tried.
    session_.SetError(prString(), false);
  }
}

TEST_F(SecretNames, NamesHeldInVariablesNeverResolveToAPassword) {
  // A template or form name held in a variable: the error page would name it.
  Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"qx.password\"[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, Error().find(kSecret)) << Error();
  session_.SetError(prString(), false);
  Set("QX.NEXTFORM", "qx.password");
  ASSERT_TRUE(session_.ChooseForm());
  // The form name must remain the literal text "qx.password"; looking it up as a variable would
  // put the password into NextForm().
  EXPECT_STREQ("qx.password", session_.NextForm());
}

TEST_F(SecretNames, CommandRequestsCannotPrintAPassword) {
  Set("url", "cmd");
  // Two calls in one list, separated by a comma: the first names the variable in a quoted
  // attribute, the second reads it through an unquoted one.
  Set("URL.ARGS", "QX.GETVALUE MACRO=\"QX.PASSWORD\", QX.URLENCODE VALUE=qx.password");
  const prString& answer = session_.RunCommands();
  EXPECT_EQ(std::string::npos, std::string(answer).find(kSecret)) << answer;
}

// The connection side of the login gate, keeping what it is handed.
class RecordingLink : public www_ServerLink {
 public:
  // Holds the last password handed over, for the test to compare.
  prString password;
  const prString& ErrorText() const override { return empty_; }
  void AddErrorText(const prString&) override {}
  const prString& ErrorCode() const override { return empty_; }
  void SetErrorCode(const prString&) override {}
  bool LoginFailed() const override { return false; }
  bool Reported() const override { return false; }
  bool PasswordChangePending() const override { return false; }
  bool IsNotResponding() const override { return false; }
  void SetNotResponding(bool) override {}
  const char* LoginUser() const override { return ""; }
  void SetLoginUser(const prString&) override {}
  void SetLoginPassword(const prString& p) override { password = p; }
  const prString& GetIpAddress() const override { return empty_; }
  void SetIpAddress(const prString&) override {}
  unsigned long LoginCount() override { return 1; }
  unsigned long DatabaseCount() override { return 1; }
  unsigned long ServerCount() override { return 1; }
  void ResetLogin() override {}
  void DisconnectLogin() override {}
  void HandServerList(const std::vector<std::string>&) override {}
  void LoginAgain() override {}
  prString TakeChangedPassword() override { return prString(); }

 private:
  // The getters that return a reference need an object that outlives the call, so they share this
  // empty string.
  prString empty_;
};

TEST_F(SecretNames, TheLoginStillGetsThePassword) {
  RecordingLink link;
  session_.SetServerLink(&link);
  // A failed check here does not end the test, so the link is still taken off the session below.
  EXPECT_TRUE(session_.ApplyLogin());
  EXPECT_STREQ(kSecret, link.password);
  // The link is local to this test while the session belongs to the fixture, so the session must
  // drop the pointer before the link is destroyed.
  session_.SetServerLink(nullptr);
}

}  // namespace
