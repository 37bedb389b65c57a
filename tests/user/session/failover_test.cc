// The fail-over of the page builder and the login gate, over a login target
// of the test's own: a server that stops answering during a page sends the
// page, once, to the backup; a macro with a side effect runs once however
// often the page is built; the process keeps the backup it logged in on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/user/session/SessionTestSupport.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// A login target that logs in on whatever servers it was handed, unless
// they are listed as dead.
class FakeLink : public www_ServerLink {
 public:
  std::vector<std::string> dead;
  std::vector<std::string> servers{"primary:1"};
  int logins = 0;

  const prString& ErrorText() const override { return text_; }
  void AddErrorText(const prString& text) override {
    if (text.GetSize() == 0) {
      text_ = "";
      failed_ = false;
    } else if (text_.Index(text) == prString::kNotFound) {
      text_ += text;
    }
  }
  const prString& ErrorCode() const override { return code_; }
  void SetErrorCode(const prString& code) override { code_ = code; }
  bool LoginFailed() const override { return failed_; }
  bool Reported() const override { return false; }
  bool PasswordChangePending() const override { return false; }
  bool IsNotResponding() const override { return not_responding_; }
  void SetNotResponding(bool on) override { not_responding_ = on; }
  const char* LoginUser() const override { return user_; }
  void SetLoginUser(const prString& name) override { user_ = name; }
  void SetLoginPassword(const prString&) override {}
  const prString& GetIpAddress() const override { return address_; }
  void SetIpAddress(const prString& address) override { address_ = address; }
  unsigned long LoginCount() override { return logged_in_ ? 1 : 0; }
  unsigned long DatabaseCount() override { return logged_in_ ? 3 : 0; }
  unsigned long ServerCount() override { return servers.size(); }
  void ResetLogin() override { logged_in_ = false; }
  void DisconnectLogin() override { logged_in_ = false; }
  void HandServerList(const std::vector<std::string>& list) override {
    if (!list.empty()) servers = list;
  }
  void LoginAgain() override {
    logged_in_ = false;
    TryLogin();
  }
  prString TakeChangedPassword() override { return prString(); }
  // What the list's refresh does: log in when no login holds.
  void TryLogin() {
    if (logged_in_) return;
    for (const std::string& s : dead) {
      if (s == servers[0]) {
        not_responding_ = true;
        AddErrorText(prString(("Server: " + s + "  is not responding.").c_str()));
        return;
      }
    }
    logged_in_ = true;
    ++logins;
  }
  // A call that meets a dead server, as a macro's call would.
  void Break() {
    logged_in_ = false;
    not_responding_ = true;
    AddErrorText(prString(("Server: " + servers[0] + "  is not responding.").c_str()));
  }

 private:
  prString text_, code_, user_, address_;
  bool failed_ = false;
  bool not_responding_ = false;
  bool logged_in_ = false;
};

FakeLink* g_link = nullptr;
int g_side_effects = 0;
int g_builds = 0;

// "TEST.PAGE": the gate (logging in through the fake), then, on the first
// build, the primary dies under the page.
const prString& TestPage(const char*, www_MacroHelper* helper) {
  ++g_builds;
  g_link->TryLogin();
  helper->Output() = helper->Session()->EnsureLogin() ? "IN" : "OUT";
  if (g_builds == 1) {
    g_link->dead.push_back("primary:1");
    g_link->Break();
  }
  return helper->Output();
}

const prString& TestSideEffect(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  if (const prString* made = session->SideEffectMade(callText)) {
    helper->Output() = *made;
    return helper->Output();
  }
  ++g_side_effects;
  helper->Output() = prString("made ") + std::to_string(g_side_effects).c_str();
  session->NoteSideEffect(callText, helper->Output());
  return helper->Output();
}

class TestHelper : public www_MacroHelper {
 public:
  explicit TestHelper(www_Session* s) : www_MacroHelper(s) {
    static const MacroTableRow kRows[] = {
        {"TEST.PAGE", TestPage}, {"TEST.SIDEEFFECT", TestSideEffect}, {nullptr, nullptr}};
    AddEntries(kRows);
  }
};

www_MacroHelper* NewTestHelper(www_Session* s) { return new TestHelper(s); }

class FailOver : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMacroHelper(NewTestHelper);
    g_link = &link_;
    g_builds = 0;
    g_side_effects = 0;
    WriteFile(dir_ / "page.htm",
              "<HTML>[QX_MACRO]TEST.SIDEEFFECT[/QX_MACRO][QX_MACRO]TEST.PAGE[/QX_MACRO]</HTML>");
    session_.SetServerLink(&link_);
    NewRequest();
  }
  void TearDown() override { session_.SetServerLink(nullptr); }
  void NewRequest() {
    session_.Reset();
    session_.StoreItem("www.connection.template_directory", dir_.path().c_str());
    session_.StoreItem("QX.USERNAME", "reader");
    session_.StoreItem("qx.qdb.serveraddress", "primary:1");
    session_.StoreItem("qx.qdb.backup.serveraddress", "backup:2");
  }
  std::string Page() {
    session_.StoreItem("QX.NEXTFORM", "page.htm");
    EXPECT_TRUE(session_.ChooseForm());
    const prString& page = session_.BuildPage();
    return std::string(page, page.GetSize());
  }

  ScratchDir dir_;
  FakeLink link_;
  www_Session session_;
};

TEST_F(FailOver, APageWhoseServerDiesIsBuiltAgainOnTheBackupOnce) {
  std::string page = Page();
  // The rebuilt page shows what the one run gave.
  EXPECT_NE(std::string::npos, page.find("<HTML>made 1IN</HTML>")) << page;
  EXPECT_EQ(2, g_builds);
  EXPECT_EQ(1, g_side_effects);
  EXPECT_TRUE(session_.BackupSwitched());
  EXPECT_EQ(std::vector<std::string>{"backup:2"}, link_.servers);
  // Logged in on the backup, the connection counts as alive again: the
  // process goes on with its one server.
  EXPECT_FALSE(link_.IsNotResponding());

  NewRequest();
  g_builds = 5;  // no more deaths
  EXPECT_NE(std::string::npos, Page().find("<HTML>made 2IN</HTML>"));
  EXPECT_EQ(2, g_side_effects);  // the next request's own run
  EXPECT_TRUE(session_.BackupSwitched());
}

TEST_F(FailOver, TheBackupIsTakenOnlyOnce) {
  link_.dead = {"backup:2"};
  std::string page = Page();
  EXPECT_EQ(2, g_builds);
  EXPECT_TRUE(session_.BackupSwitched());
  EXPECT_TRUE(link_.IsNotResponding());
  EXPECT_NE(std::string::npos, page.find("<HTML>made 1OUT</HTML>")) << page;
  EXPECT_EQ(1, g_side_effects);
}

TEST_F(FailOver, WithoutABackupThePageStands) {
  session_.StoreItem("qx.qdb.backup.serveraddress", "");
  std::string page = Page();
  EXPECT_EQ(1, g_builds);
  EXPECT_FALSE(session_.BackupSwitched());
  EXPECT_TRUE(link_.IsNotResponding());
  EXPECT_NE(std::string::npos, page.find("<HTML>made 1IN</HTML>")) << page;
}

TEST(SideEffects, OncePerCallTextAndRequest) {
  www_Session s;
  EXPECT_EQ(nullptr, s.SideEffectMade("QX.SAVE A=1"));
  s.NoteSideEffect("QX.SAVE A=1", prString("/download/a.txt"));
  ASSERT_NE(nullptr, s.SideEffectMade("QX.SAVE A=1"));
  EXPECT_STREQ("/download/a.txt", *s.SideEffectMade("QX.SAVE A=1"));
  EXPECT_EQ(nullptr, s.SideEffectMade("QX.SAVE A=2"));
  s.Reset();
  EXPECT_EQ(nullptr, s.SideEffectMade("QX.SAVE A=1"));
}

}  // namespace
