// What the connection makes of the client library's notifications: the
// error text and code, the flags, and the variables of the login, error and
// expired-password pages.
#include <gtest/gtest.h>

#include <string>

#include "coreapi/core_Error.h"
#include "user/server/www_QDBConnection.h"
#include "user/session/www_Session.h"

namespace {

class Notices : public ::testing::Test {
 protected:
  std::string Var(const char* name) { return session_.GetItem(name, ""); }
  std::string Text() { return std::string(connection_.ErrorText()); }

  www_Session session_;
  // Must be declared after session_, whose address it takes: members are built in order of
  // declaration and destroyed in reverse, so the session outlives the connection.
  www_QDBConnection connection_{nullptr, nullptr, nullptr, &session_};
};

TEST_F(Notices, ReportErrorByNumber) {
  // Numbers 10 and 31 give their text even when show is false, whereas 14 and 20 then give none.
  // Whether later reports are blocked is separate from that: a hidden 14 still blocks, while 20
  // does not block whether shown or hidden.
  const struct {
    unsigned number;
    bool show;
    const char* database;
    const char* code;
    const char* text;
    bool blocksNext;
  } kCases[] = {
      {10, true, "", "RESOURCES", "Server S1 is out of resources, please try again", true},
      {10, false, "", "RESOURCES", "Server S1 is out of resources, please try again", true},
      {14, true, "D1", "EXPIRED", "Server S1 Database D1 first second", true},
      {18, true, "", "EXPIRED", "Server S1 first second", true},
      {14, false, "D1", "", "", true},
      {20, true, "D1", "DENIED",
       "The maximum number of users has temporarily been reached for D1. ", false},
      {20, true, "", "DENIED", "Login denied on S1. second", false},
      {20, false, "D1", "", "", false},
      {31, false, "D1", "INTERNAL", "Internal Error: S1 Open 31 first second", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    connection_.Refresh();  // a new refresh: nothing reported yet
    // An empty string clears the text instead of adding to it, so each row starts without the text
    // of the row before.
    connection_.AddErrorText(prString());
    connection_.SetErrorCode(prString());
    connection_.SetIpAddress(prString("192.0.2.7"));
    connection_.ReportError("S1", "Open", c.database, 0, c.show, c.number, "first", "second");
    EXPECT_EQ(c.code, std::string(connection_.ErrorCode()));
    EXPECT_EQ(c.text, Text());
    EXPECT_EQ(c.code, Var("qx.error_message"));
    EXPECT_EQ(c.text, Var("qx.error_message.explained"));
    EXPECT_EQ("192.0.2.7", Var("qx.error_message.server"));
    EXPECT_EQ(c.blocksNext, connection_.Reported());
    // A second report in the same refresh: the variables are emptied and,
    // after a blocking one, nothing is added.
    connection_.ReportError("S2", "Fetch", "D2", 0, true, 10, "x", "y");
    // After a blocking report the first text stays on the connection although the session
    // variables are emptied, so the two no longer agree.
    if (c.blocksNext) {
      EXPECT_EQ(c.text, Text());
      EXPECT_EQ("", Var("qx.error_message"));
      EXPECT_EQ("", Var("qx.error_message.explained"));
    } else {
      // After a report that does not block, the second one is added to the text already there.
      EXPECT_NE(std::string::npos, Text().find("Server S2 is out of resources"));
    }
  }
}

TEST_F(Notices, LoginRefusals) {
  EXPECT_TRUE(connection_.InvalidUser(0, 0));
  EXPECT_EQ("Invalid User.  Please try again.", Text());
  EXPECT_TRUE(connection_.LoginFailed());
  EXPECT_STREQ("Invalid User.  Please try again.", session_.GetError());

  // Clearing the text also takes back the login-failed flag and the session's error, so the next
  // refusal is seen on its own.
  connection_.AddErrorText(prString());
  EXPECT_FALSE(connection_.LoginFailed());
  EXPECT_FALSE(session_.HasError());
  EXPECT_TRUE(connection_.MaxLoginsExceeded("Main Library", 0));
  EXPECT_EQ(
      "The maximum number of logins for this User has been exceeded for Main Library. Please "
      "click on the DATABASES button to return to the database selection screen.",
      Text());
  EXPECT_EQ("QDB Error: Max Users reached for account on Main Library", Var("qx.login.error.p"));
  EXPECT_TRUE(connection_.LoginFailed());
}

TEST_F(Notices, ExpiredPasswordWaitsForAMatchingNewOne) {
  // The result is true as long as the password is still expired. It becomes false when the new
  // password and its confirmation are equal and not empty; the first row has equal entries but no
  // password.
  const struct {
    const char* newPassword;
    const char* confirm;
    bool stillExpired;
  } kCases[] = {{"", "", true},
                {"new-one", "new-two", true},
                {"", "new-one", true},
                {"new-one", "new-one", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.newPassword) + "/" + c.confirm);
    connection_.AddErrorText(prString());
    session_.StoreItem("qx.password.new", c.newPassword);
    session_.StoreItem("qx.password.confirm", c.confirm);
    EXPECT_EQ(c.stillExpired, connection_.PasswordExpired("S9", 0));
    EXPECT_EQ(c.stillExpired, connection_.PasswordChangePending());
    EXPECT_EQ(c.stillExpired ? "Your Password has Expired." : "", Text());
    EXPECT_EQ(c.stillExpired ? "S9" : "", std::string(connection_.ExpiredServer()));
  }
  // The variable still names the server after the matching row, although ExpiredServer is empty by
  // then.
  EXPECT_EQ("S9", Var("qx.qdb.Expired.Server.p"));
}

TEST_F(Notices, ServerMessageSaysAndForAmpersand) {
  connection_.ShowMessage("S1", "Cats & dogs&mice");
  EXPECT_EQ("S1", Var("qx.qdb.ShowMessage.Server.p"));
  // Each ampersand becomes "and" with a blank on both sides, whatever surrounds it: "Cats & dogs"
  // therefore gets double blanks and "dogs&mice" single ones.
  EXPECT_EQ("Cats  and  dogs and mice", Var("qx.qdb.ShowMessage.Message.p"));
}

TEST_F(Notices, BrokenServers) {
  EXPECT_TRUE(connection_.NotResponding("Main", "(127.0.0.1:9)", 0, 0));
  EXPECT_TRUE(connection_.IsNotResponding());
  EXPECT_EQ("Server: Main (127.0.0.1:9) is not responding.", Text());
  // The protocol error is joined straight to the earlier text with no separator, so both causes
  // remain readable in one string.
  connection_.ProtocolError("127.0.0.1:9", 0, "List: malformed answer");
  EXPECT_EQ(
      "Server: Main (127.0.0.1:9) is not responding.Protocol error: 127.0.0.1:9 0 List: malformed "
      "answer",
      Text());
  EXPECT_TRUE(connection_.Reported());
  // A text already held is not added again, but still reaches the session.
  session_.SetError(prString(), false);
  connection_.AddErrorText(prString("Server: Main (127.0.0.1:9) is not responding."));
  EXPECT_NE(std::string::npos, Text().find("Protocol error"));
  // Equal first and last positions show that the repeated text was not added a second time.
  EXPECT_EQ(Text().find("not responding"), Text().rfind("not responding"));
  EXPECT_STREQ("Server: Main (127.0.0.1:9) is not responding.", session_.GetError());

  // No error pending: the check clears the text and the not-responding flag.
  core_ErrorReset();
  EXPECT_FALSE(connection_.CheckError(0, 0));
  EXPECT_EQ("", Text());
  EXPECT_FALSE(connection_.IsNotResponding());
  // The pending error is set outside the fixture's own objects, so it is reset at the end to keep
  // it from reaching later tests.
  core_ErrorSet(7, "pending");
  EXPECT_TRUE(connection_.CheckError(0, 0));
  core_ErrorReset();
}

TEST_F(Notices, WithoutASessionNothingIsStored) {
  // A connection may have no session: the calls that would store variables must then pass over it,
  // while flags such as LoginFailed are kept on the connection itself.
  www_QDBConnection alone(nullptr, nullptr, nullptr, nullptr);
  alone.MaxLoginsExceeded("S1", 0);
  alone.ShowMessage("S1", "hello");
  EXPECT_TRUE(alone.LoginFailed());
  EXPECT_EQ(nullptr, session_.GetItem("qx.login.error.p"));
}

}  // namespace
