// The login gate on a site without database servers: with a local accounts
// file every login outcome of a server has its counterpart, with the same
// texts and the same answer of "QX.QDB.LOGIN"; without one the site is open.
#include <gtest/gtest.h>

#include <string>

#include "coreapi/core_AccountsDBList.h"
#include "coreapi/core_Request.h"
#include "qdb/accounts/Accounts.h"
#include "tests/user/SiteFixture.h"
#include "user/session/www_ServerLink.h"

namespace {

using qdb::server::AccountChange;
using qdb::server::Accounts;

// Expanding this runs the login gate and gives its answer as text: YES, NO, EXPIRED or PWEXPIRED
// in the tests below.
const char kLoginMacro[] = "[QX_MACRO]QX.QDB.LOGIN[/QX_MACRO]";

// Each account but "reader" differs from the default in one setting, so a refusal can be traced to
// a single cause.
class LocalLogin : public SiteFixture {
 protected:
  void SetUp() override {
    AccountChange disabled, expired, limited, stale;
    disabled.disabled = true;
    expired.expiry = 1000;
    limited.max_logins = 1;
    stale.expire_password = true;
    std::string file = MakeAccounts({{"reader", {}},
                                     {"gone", disabled},
                                     {"old", expired},
                                     {"solo", limited},
                                     {"stale", stale}});
    MakeSite({{"one.qdb", dbclient_test::Definition("ONE"), dbclient_test::kRecords}},
             "www.connection.accounts_file=" + file + "\n");
  }
};

TEST_F(LocalLogin, EachOutcomeGivesItsAnswerAndItsWords) {
  // A wrong password, an unknown user and no user at all share the answer NO with no explanation.
  // A disabled and an expired account share EXPIRED and are told apart by their text.
  const struct {
    const char* user;
    const char* password;
    const char* answer;
    const char* explained;  // "qx.error_message.explained"
  } kCases[] = {
      {"reader", "right-pw", "YES", ""},
      {"reader", "wrong-pw", "NO", ""},
      {"nobody", "right-pw", "NO", ""},
      {"", "", "NO", ""},
      {"gone", "right-pw", "EXPIRED", "Server local Account gone is disabled. "},
      {"old", "right-pw", "EXPIRED", "Server local Account old has expired. "},
      {"stale", "right-pw", "PWEXPIRED", "Your Password has Expired."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    // Without this, a login made by an earlier row would still be held when the next user is
    // tried.
    session_.ServerLink()->DisconnectLogin();
    NewRequest();
    Login(c.user, c.password);
    EXPECT_EQ(c.answer, Expand(kLoginMacro));
    EXPECT_EQ(c.explained, Var("qx.error_message.explained"));
    // The login page is shown, not the error form.
    EXPECT_FALSE(session_.HasError());
  }
}

TEST_F(LocalLogin, TheGateSaysWhyItFails) {
  ASSERT_NE(nullptr, env_.GetDatabaseList());
  www_ServerLink* link = session_.ServerLink();
  ASSERT_NE(nullptr, link);

  // Nobody has logged in yet, so the gate fails on the missing user name before any password
  // matters.
  EXPECT_FALSE(session_.EnsureLogin());
  EXPECT_STREQ("No Username Supplied", link->ErrorText());
  EXPECT_FALSE(session_.LoginWanted());

  NewRequest();
  Login("reader", "wrong-pw");
  EXPECT_FALSE(session_.EnsureLogin());
  EXPECT_STREQ("Invalid User.  Please try again.", link->ErrorText());
  EXPECT_TRUE(link->LoginFailed());

  NewRequest();
  Login("reader", "right-pw");
  // The counter is read through a free function and is not reset by the fixture, so its value is
  // taken beforehand and the rise of one is checked.
  unsigned long completed = core_RequestLoginCompleteCount();
  EXPECT_TRUE(session_.EnsureLogin());
  // A successful login also clears the text left by the refusals before it.
  EXPECT_STREQ("", link->ErrorText());
  EXPECT_EQ(1u, link->LoginCount());
  EXPECT_EQ(completed + 1, core_RequestLoginCompleteCount());
}

TEST_F(LocalLogin, MaximumLoginsIsReachedOverEverySession) {
  Login("solo", "right-pw");
  ASSERT_TRUE(session_.EnsureLogin());
  // A second process of the same user: another list over the same file.
  core_AccountsDBList other(nullptr, (dir_ / "accounts.db").c_str());
  other.SetUserName("solo");
  other.SetPassword("right-pw");
  other.Refresh();
  // The session holds the single login that "solo" may have, so the second list over the same file
  // gets none. The count is kept where both can see it, not in one session.
  EXPECT_EQ(0u, other.GetLoginCount());

  // Ending the session's login frees the place, and the other list then takes it on its next
  // refresh; from here on the roles are reversed and the session is refused.
  session_.ServerLink()->DisconnectLogin();
  NewRequest();
  other.Refresh();
  ASSERT_EQ(1u, other.GetLoginCount());
  Login("solo", "right-pw");
  EXPECT_EQ("NO", Expand(kLoginMacro));
  // The accounts file has no server name of its own here and appears as "local" in the messages.
  EXPECT_EQ("QDB Error: Max Users reached for account on local", Var("qx.login.error.p"));
  EXPECT_NE(std::string::npos,
            std::string(session_.ServerLink()->ErrorText())
                .find("The maximum number of logins for this User has been exceeded for local. "
                      "Please click on the DATABASES button to return to the database selection "
                      "screen."));
}

TEST_F(LocalLogin, AnExpiredPasswordIsChangedOnTheExpiredPasswordForm) {
  Login("stale", "right-pw");
  EXPECT_FALSE(session_.EnsureLogin());
  EXPECT_TRUE(session_.ServerLink()->PasswordChangePending());
  // A password that has run out leads to its own form, and the server concerned is left in a
  // variable for that page.
  EXPECT_EQ("exppw.htm", std::string(session_.ExpiredPasswordForm()));
  EXPECT_EQ("local", Var("qx.qdb.Expired.Server.p"));

  // A confirmation that differs changes nothing.
  NewRequest();
  Login("stale", "right-pw");
  Set("qx.password.new", "fresh-pw");
  Set("qx.password.confirm", "other-pw");
  // The change is tried as part of the login itself: the gate reads the new password and its
  // confirmation from the session. As the two differ, the login stays refused.
  EXPECT_EQ("PWEXPIRED", Expand(kLoginMacro));

  NewRequest();
  Login("stale", "right-pw");
  Set("qx.password.new", "fresh-pw");
  Set("qx.password.confirm", "fresh-pw");
  // With equal entries, the same request changes the password and completes the login, although it
  // still carries the old password.
  EXPECT_EQ("YES", Expand(kLoginMacro));
  EXPECT_FALSE(session_.ServerLink()->PasswordChangePending());
  Accounts accounts;
  ASSERT_TRUE(accounts.Open(dir_ / "accounts.db").ok());
  // Read through a separate handle on the file, which shows that the new password was stored and
  // not just held in the session.
  EXPECT_EQ(qdb::server::PasswordCheck::kGood, accounts.CheckPassword("stale", "fresh-pw"));
}

// A login is a costly password check: one per connection. Later requests
// use the login made; another user name, or a new browser address, logs in
// again.
TEST_F(LocalLogin, LogsInOncePerConnection) {
  Set("REMOTE_ADDR", "10.0.0.1");
  Login("reader", "right-pw");
  ASSERT_TRUE(session_.EnsureLogin());
  Accounts accounts;
  ASSERT_TRUE(accounts.Open(dir_ / "accounts.db").ok());
  AccountChange change;
  change.password = "changed-pw";
  // The stored password no longer matches what the session sends. The three requests below can
  // succeed just because the login already made is used again without another check.
  ASSERT_TRUE(accounts.ChangeAccount("reader", change).ok());
  for (int i = 0; i < 3; ++i) {
    NewRequest();
    Set("REMOTE_ADDR", "10.0.0.1");
    Login("reader", "right-pw");
    EXPECT_TRUE(session_.EnsureLogin()) << i;
  }
  NewRequest();
  Set("REMOTE_ADDR", "10.0.0.2");
  Login("reader", "right-pw");
  // The new address forces a fresh check, and the old password now fails against the changed file.
  EXPECT_FALSE(session_.EnsureLogin());

  NewRequest();
  Set("REMOTE_ADDR", "10.0.0.2");
  Login("reader", "changed-pw");
  EXPECT_TRUE(session_.EnsureLogin());
}

TEST_F(LocalLogin, LogoutEndsTheLogin) {
  Template("bye.htm", "<HTML>BYE[QX_MACRO]qx.qdb.logout[/QX_MACRO]</HTML>");
  Set("qx.login.form.used.p", "1");
  Login("reader", "right-pw");
  ASSERT_TRUE(session_.EnsureLogin());
  // Expanding the page performs the logout, so the state below must be read after this line.
  EXPECT_NE(std::string::npos, Page("bye.htm").find("BYE"));
  EXPECT_TRUE(session_.ShutdownRequested());
  EXPECT_EQ(0u, session_.ServerLink()->LoginCount());
  EXPECT_STREQ("", session_.ServerLink()->LoginUser());
  EXPECT_EQ("YES", Var("qx.logout.p"));
}

// No accounts file is configured, so there is no server link at all. Code that uses ServerLink
// must allow for null here, although EnsureLogin succeeds.
class OpenSite : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite({{"one.qdb", dbclient_test::Definition("ONE"), dbclient_test::kRecords}}, "");
  }
};

TEST_F(OpenSite, AnyoneIsLoggedIn) {
  EXPECT_EQ("YES", Expand(kLoginMacro));
  EXPECT_EQ(nullptr, session_.ServerLink());
  EXPECT_TRUE(session_.EnsureLogin());
}

}  // namespace
