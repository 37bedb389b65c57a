// Form choice, the page with its logout, error and login forms, command
// requests, and the login gate without a server connection.
#include <gtest/gtest.h>

#include <string>

#include "tests/user/session/SessionTestSupport.h"
#include "user/session/www_Session.h"

using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// Follows a request through www_Session: stored items choose a form, ChooseForm tells whether a
// page is to be built, and BuildPage or RunCommands produces the answer. PageTest gives the
// session a directory of small templates, and its Page helper keeps the order of choosing before
// building. The remaining tests use a bare session with no server link, to pin down what the login
// gate, errors, Reset and names sent by a browser do there.
TEST(ChooseForm, Cases) {
  const struct {
    const char* label;
    // A chosen value may itself name another item, whose value is then the form: "Show records"
    // leads to "record.htm action='more'". The test for ".." has to cover the result of that step
    // too, as "go" looks harmless until it leads to "a/../../x.htm".
    std::vector<std::pair<const char*, const char*>> vars;
    bool page;
    const char* form;
  } kCases[] = {
      {"next form", {{"QX.NEXTFORM", "search.htm"}}, true, "search.htm"},
      {"same form again", {{"QX.THISFORM", "records.htm"}}, true, "records.htm"},
      {"configured default", {{"default.QX.NEXTFORM", "home.htm"}}, true, "home.htm"},
      {"button label names a hidden field",
       {{"QX.NEXTFORM", "Show records"}, {"Show records", "record.htm action='more'"}},
       true,
       "record.htm action='more'"},
      {"dot-dot directly", {{"QX.NEXTFORM", "../etc/passwd"}}, true, "secviol.htm"},
      {"dot-dot through a variable",
       {{"QX.NEXTFORM", "go"}, {"go", "a/../../x.htm"}},
       true,
       "secviol.htm"},
      {"command request", {{"url", "CmD"}, {"QX.NEXTFORM", "x.htm"}}, false, ""},
      {"no template", {{"QX.NEXTFORM", "none"}}, false, "none"},
  };
  for (const auto& c : kCases) {
    www_Session s;
    for (const auto& [name, value] : c.vars) s.StoreItem(name, value);
    EXPECT_EQ(c.page, s.ChooseForm()) << c.label;
    // A row without a page is still checked if it names a form: "none" makes ChooseForm return
    // false, yet NextForm keeps the word. For the command request NextForm is left unchecked.
    if (c.page || *c.form) {
      EXPECT_STREQ(c.form, s.NextForm()) << c.label;
    }
  }
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "login.htm", "<HTML>LOGIN PAGE</HTML>");
    // The form prints the error and one ordinary item, so a test can see that session values still
    // reach the page after the switch to the error form.
    WriteFile(dir_ / "error.htm",
              "<HTML>ERROR: [QX_MACRO]qx.error.display.p[/QX_MACRO] "
              "db=[QX_MACRO]qx.dbid.p[/QX_MACRO]</HTML>");
    WriteFile(dir_ / "search.htm", "<HTML>SEARCH</HTML>");
    session_.StoreItem("www.connection.template_directory", dir_.path().c_str());
  }
  std::string Page(const char* form) {
    session_.StoreItem("QX.NEXTFORM", form);
    EXPECT_TRUE(session_.ChooseForm());
    const prString& page = session_.BuildPage();
    // BuildPage returns a reference, so the text is copied here, and by its size, which also keeps
    // any NUL byte in it.
    return std::string(page, page.GetSize());
  }
  // Declared before the session, so the directory is made first and removed only after the session
  // is gone.
  ScratchDir dir_;
  www_Session session_;
};

TEST_F(PageTest, TemplatePage) {
  std::string page = Page("search.htm");
  EXPECT_NE(std::string::npos, page.find("SEARCH")) << page;
  // The head is part of the built text and has to be at its very start.
  EXPECT_EQ(0u, page.find("Content-type: text/html")) << page;
}

TEST_F(PageTest, LogoutShowsLoginAndClearsLoginData) {
  const struct {
    const char* value;
    bool logsOut;
  } kCases[] = {{"YES", true}, {"yes", false}};
  // Only the exact "YES" logs out. Both rows share one session, so the name and password are
  // stored afresh each time; the first row has just cleared them.
  for (const auto& c : kCases) {
    session_.StoreItem("qx.logout.p", c.value);
    session_.StoreItem("qx.username", "reader");
    session_.StoreItem("qx.password", "pw");
    std::string page = Page("search.htm");
    EXPECT_EQ(c.logsOut, page.find("LOGIN PAGE") != std::string::npos) << c.value;
    // std::string needs a non-null pointer, so a logout has to leave these items as empty text and
    // not remove them.
    EXPECT_EQ(c.logsOut, std::string(session_.GetItem("qx.username")).empty()) << c.value;
    EXPECT_EQ(c.logsOut, std::string(session_.GetItem("qx.password")).empty()) << c.value;
  }
}

TEST_F(PageTest, MissingTemplateBecomesTheErrorForm) {
  session_.StoreItem("qx.dbid.p", "ERIC");
  // Page expects ChooseForm to succeed, so the missing file comes to light only in BuildPage. That
  // call answers with error.htm and leaves no error pending, as the HasError check below shows.
  std::string page = Page("missing.htm");
  EXPECT_NE(std::string::npos, page.find("ERROR: no template file found, name:")) << page;
  EXPECT_NE(std::string::npos, page.find("db=ERIC")) << page;
  EXPECT_FALSE(session_.HasError());
  EXPECT_STREQ("", session_.GetItem("QX.ERROR_MESSAGE"));  // no connection holds a user
}

TEST_F(PageTest, ConfiguredErrorForm) {
  WriteFile(dir_ / "oops.htm", "<HTML>OOPS</HTML>");
  // SetUp has also written error.htm, so finding OOPS proves that the configured form is preferred
  // to it.
  session_.StoreItem("qx.form.error.p", "oops.htm");
  EXPECT_NE(std::string::npos, Page("missing.htm").find("OOPS"));
}

TEST(RunCommands, EmptyArgumentsAnswerNothingToDo) {
  www_Session s;
  s.StoreItem("url", "cmd");
  EXPECT_STREQ("Content-type: text/plain\n\nnothing to do", s.RunCommands());
}

TEST(LoginGate, WithoutAConnection) {
  www_Session s;
  s.StoreItem("QX.USERNAME", "reader");
  // A user name alone does not pass the gate. ConnectToServer still succeeds below, so its true
  // result must not be read as a login.
  EXPECT_FALSE(s.ApplyLogin());
  EXPECT_TRUE(s.ConnectToServer());  // the local databases need no server
  EXPECT_FALSE(s.AddressAccepted());
  EXPECT_STREQ("", s.ExpiredPasswordForm());
}

TEST(SessionErrors, WarningAndCodeAndReset) {
  www_Session s;
  s.SetWarning(prString("careful"));
  EXPECT_STREQ("careful", s.GetItem("qx.warning.msg.p"));
  s.SetError(prString("bad"), false);
  s.SetErrorCode(prString("DENIED"));
  s.RequestShutdown();
  s.StoreItem("x", "1");
  // Every kind of state set above has to go, so that nothing carries over into the next request.
  // The error code comes back as empty text, while a removed item gives a null pointer.
  s.Reset();
  EXPECT_FALSE(s.HasError());
  EXPECT_STREQ("", s.GetErrorCode());
  EXPECT_FALSE(s.ShutdownRequested());
  EXPECT_EQ(nullptr, s.GetItem("x"));
}

TEST(SessionRequest, BrowserCannotSetProtectedNames) {
  www_Session s;
  s.LoadRequest(
      "qx.mailcmdname=sh&QX.MAILCMD=1&www.connection.export_directory=/&EXEC.x.name=/bin/sh&"
      "default.qx.mailcmdname=sh&qx.export.destination.p=x&PORT=1&qx.dbid.p=ERIC&"
      "QUERY_STRING=qx.administrator.email.p%3Devil%40x.org%26ok.p%3D1&");
  // A null pointer means the name was never stored, which is stricter than an empty value. The
  // list includes a protected name behind "default.", which would otherwise set it by a side door.
  for (const char* name :
       {"qx.mailcmdname", "qx.mailcmd", "www.connection.export_directory", "EXEC.x.name",
        "default.qx.mailcmdname", "qx.export.destination.p", "PORT"}) {
    EXPECT_EQ(nullptr, s.GetItem(name)) << name;
  }
  EXPECT_STREQ("ERIC", s.GetItem("qx.dbid.p"));
  // The QUERY_STRING value holds two more pairs in encoded form, with %3D for "=" and %26 for "&".
  // Merging offers them to the session as new names, so the refusal has to work here as well: the
  // administrator item stays out and ok.p arrives.
  s.MergeQueryString();
  EXPECT_EQ(nullptr, s.GetItem("qx.administrator.email.p"));
  EXPECT_STREQ("1", s.GetItem("ok.p"));
}

TEST(SessionSettings, LoopMax) {
  www_Session s;
  EXPECT_EQ(10000, s.LoopMax());
  s.StoreItem("qx.loop.max", "50");
  // The stored text is read as a number on this call, although LoopMax has already answered once
  // with its default.
  EXPECT_EQ(50, s.LoopMax());
}

}  // namespace
