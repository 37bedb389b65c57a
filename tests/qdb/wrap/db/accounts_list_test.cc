// accounts_list_test.cc: the local databases behind a login against a qdbd
// accounts file: each login outcome as its notification, one login per
// connection, logins counted over several lists, and the account requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coreapi/core_AccountsDBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_Request.h"
#include "qdb/accounts/Accounts.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::kRecords;
using dbclient_test::Volume;
using dbclient_test::VolumePathScope;
using qdb::server::AccountChange;
using qdb::server::Accounts;

// Records every notification, in order, and hands a new password over when
// told to.
class Recording : public core_AccountsDBList {
 public:
  using core_AccountsDBList::core_AccountsDBList;
  // Tests compare the whole vector or its size, so one notification too many fails as surely as a
  // missing one.
  std::vector<std::string> events;
  // Used by PasswordExpired; while it is empty, an expired password ends in a refused login.
  std::string newPassword;

  void ShowMessage(const char* server, const char* message) override {
    events.push_back(std::string("message ") + server + ": " + message);
  }
  // Returning true gives up: a refused Refresh leaves exactly one "invalid" here, not a row of
  // retries.
  bool InvalidUser(long, long) override {
    events.push_back("invalid");
    return true;
  }
  bool PasswordExpired(const char* server, long) override {
    events.push_back(std::string("expired ") + server);
    if (newPassword.empty()) return true;
    // Handing over a password and returning false lets the same login go on with it as the
    // account's new password. Returning true above leaves the login refused.
    SetPassword(newPassword.c_str());
    return false;
  }
  bool MaxLoginsExceeded(const char* server, long) override {
    events.push_back(std::string("max logins ") + server);
    return true;
  }
  void ReportError(const char* server, const char*, const char*, long, bool show, unsigned number,
                   const char* text1, const char*) override {
    // Number 18 with show set, from server Library, becomes "error 18 shown Library: Account gone
    // is disabled."; only the first of the texts is kept.
    events.push_back(std::string("error ") + std::to_string(number) + (show ? " shown " : " ") +
                     server + ": " + text1);
  }
};

// Holds a volume with two databases and an accounts file beside them, with the account "reader"
// ready for use. Tests change accounts through accounts_ while Recording lists log in against the
// same file by its path, so a change made on one side must be seen by the other.
class AccountsList : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("one.qdb", Definition("ONE"), kRecords);
    volume_.Add("two.qdb", Definition("TWO"), kRecords);
    file_ = volume_.File("accounts.db");
    // The directory is new, so this open creates the accounts file. A list given a path with no
    // file does not do so.
    ASSERT_TRUE(accounts_.Open(file_).ok());
    ASSERT_TRUE(accounts_.AddAccount("reader", "right-pw", {}).ok());
  }
  void Add(const std::string& name, const AccountChange& change) {
    ASSERT_TRUE(accounts_.AddAccount(name, "right-pw", change).ok());
  }
  // Returns the list after one Refresh, whether or not that login succeeded; callers look at the
  // events and the login count.
  std::unique_ptr<Recording> LoggedIn(const char* user, const char* password) {
    auto list = std::make_unique<Recording>(nullptr, file_.c_str());
    list->SetUserName(user);
    list->SetPassword(password);
    list->Refresh();
    return list;
  }

  // Declared first because scope_ is initialised from its path. Members are destroyed in reverse
  // order, so accounts_ and the path scope are gone before the directory is deleted.
  Volume volume_;
  VolumePathScope scope_{volume_.path()};
  std::string file_;
  Accounts accounts_;
};

TEST_F(AccountsList, OffersItsDatabasesOnlyAfterALogin) {
  Recording list(nullptr, file_.c_str());
  list.Refresh();  // no user name: no login is tried
  EXPECT_EQ(0u, list.GetLoginCount());
  EXPECT_EQ(0u, list.Count());
  EXPECT_EQ(nullptr, list.GetDbInfo(0));
  EXPECT_EQ(nullptr, list.CreateDB("ONE"));
  EXPECT_TRUE(list.events.empty());

  // The account was added as "reader", so this login also shows that user names match without
  // regard to case.
  auto good = LoggedIn("Reader", "right-pw");
  EXPECT_TRUE(good->events.empty());
  EXPECT_EQ(1u, good->GetLoginCount());
  // Only one.qdb and two.qdb count; accounts.db lies in the same directory and is not offered as a
  // database.
  EXPECT_EQ(2u, good->Count());
  std::unique_ptr<core_Database> db(good->CreateDB("TWO"));
  ASSERT_NE(nullptr, db);
  EXPECT_STREQ("TWO", db->GetId());

  // Logging out takes the databases away too, since they are offered only while a login is held.
  good->Disconnect();
  EXPECT_EQ(0u, good->GetLoginCount());
  EXPECT_EQ(0u, good->Count());
}

TEST_F(AccountsList, EachRefusalIsItsNotification) {
  AccountChange disabled;
  disabled.disabled = true;
  Add("gone", disabled);
  AccountChange expired;
  expired.expiry = 1000;  // long past
  Add("old", expired);
  // With a name set, notifications carry "Library"; the tests that set none see "local".
  ASSERT_TRUE(accounts_.SetSetting("server.name", "Library").ok());
  // A wrong password, an unknown name and an empty password all give the same "invalid", so the
  // answer does not tell whether the name exists. A disabled or expired account is reported with
  // its own number and text, here after the right password.
  const struct {
    const char* user;
    const char* password;
    const char* event;
  } kCases[] = {
      {"reader", "wrong-pw", "invalid"},
      {"nobody", "right-pw", "invalid"},
      {"reader", "", "invalid"},
      {"gone", "right-pw", "error 18 shown Library: Account gone is disabled."},
      {"old", "right-pw", "error 14 shown Library: Account old has expired."},
  };
  for (const auto& c : kCases) {
    auto list = LoggedIn(c.user, c.password);
    // ASSERT, because the next line reads the first event and there must be one.
    ASSERT_EQ(1u, list->events.size()) << c.user;
    EXPECT_EQ(c.event, list->events[0]) << c.user;
    EXPECT_EQ(0u, list->GetLoginCount()) << c.user;
    EXPECT_EQ(0u, list->Count()) << c.user;
  }
}

// A login is a costly password check; it is made once and then holds, even
// when the password changes underneath, until the list logs out.
TEST_F(AccountsList, LogsInOncePerConnection) {
  auto list = LoggedIn("reader", "right-pw");
  ASSERT_EQ(1u, list->GetLoginCount());
  AccountChange change;
  change.password = "changed-pw";
  ASSERT_TRUE(accounts_.ChangeAccount("reader", change).ok());
  // The list still holds "right-pw", which no longer fits the account. A second password check
  // would add "invalid" to the events, so their absence shows that none was made.
  for (int i = 0; i < 3; ++i) list->Refresh();
  EXPECT_EQ(1u, list->GetLoginCount());
  EXPECT_TRUE(list->events.empty());

  // Drops the held login and tries again with the old password the list still has, which now fails
  // once.
  list->ForceRefresh();
  EXPECT_EQ(0u, list->GetLoginCount());
  EXPECT_EQ(std::vector<std::string>{"invalid"}, list->events);
}

TEST_F(AccountsList, AnExpiredPasswordIsChangedByTheNewOne) {
  AccountChange change;
  change.expire_password = true;
  ASSERT_TRUE(accounts_.ChangeAccount("reader", change).ok());

  // newPassword is empty in a list made by LoggedIn, so the override returns true and the login is
  // refused.
  auto refused = LoggedIn("reader", "right-pw");
  EXPECT_EQ(std::vector<std::string>{"expired local"}, refused->events);
  EXPECT_EQ(0u, refused->GetLoginCount());

  // The new password may not be the old one.
  auto list = std::make_unique<Recording>(nullptr, file_.c_str());
  list->SetUserName("reader");
  list->SetPassword("right-pw");
  // The override now hands back the password that has just expired, and the login must still fail.
  list->newPassword = "right-pw";
  list->Refresh();
  EXPECT_EQ(0u, list->GetLoginCount());

  // No login is held after the refusal, so this Refresh tries again with the same list. The
  // password is still expired, the override is asked once more, and this time its answer is
  // accepted.
  list->newPassword = "brand-new-pw";
  list->Refresh();
  EXPECT_EQ(1u, list->GetLoginCount());
  // Asks the accounts file itself, to show that the change was stored there and not only kept in
  // the list.
  EXPECT_EQ(qdb::server::PasswordCheck::kGood, accounts_.CheckPassword("reader", "brand-new-pw"));
  EXPECT_EQ(qdb::server::PasswordCheck::kBad, accounts_.CheckPassword("reader", "right-pw"));
}

// The logins of a user are counted over every list (every process) that
// holds one; a list that logs out or goes frees its login.
TEST_F(AccountsList, CountsLoginsOverEveryListThatHoldsOne) {
  AccountChange two;
  // With a limit of 2, the first two lists use up the logins and the third is turned away.
  two.max_logins = 2;
  Add("pair", two);
  auto first = LoggedIn("pair", "right-pw");
  auto second = LoggedIn("pair", "right-pw");
  ASSERT_EQ(1u, first->GetLoginCount());
  ASSERT_EQ(1u, second->GetLoginCount());
  auto third = LoggedIn("pair", "right-pw");
  EXPECT_EQ(std::vector<std::string>{"max logins local"}, third->events);
  EXPECT_EQ(0u, third->GetLoginCount());

  first->Disconnect();
  // Clears the earlier refusal, so that the check for no events covers only the second try.
  third->events.clear();
  third->Refresh();
  EXPECT_TRUE(third->events.empty());
  EXPECT_EQ(1u, third->GetLoginCount());
  // Destroying a list frees its login just as Disconnect does. Only the third list holds one now,
  // so the temporary list on the next line fits under the limit of 2, and frees its own login when
  // that statement ends.
  second.reset();
  EXPECT_EQ(1u, LoggedIn("pair", "right-pw")->GetLoginCount());

  // Other users are counted apart.
  EXPECT_EQ(1u, LoggedIn("reader", "right-pw")->GetLoginCount());
}

// Failed logins slow their name down (counted in the file, over every
// process), but the right password still gets in.
TEST_F(AccountsList, FailuresSlowTheNameDownButTheRightPasswordGetsIn) {
  // Each turn makes a new list, so the failures can only add up in the accounts file. The answer
  // stays a single "invalid" from the first turn to the last.
  for (int i = 0; i < 5; ++i) {
    auto wrong = LoggedIn("reader", "wrong-pw");
    EXPECT_EQ(std::vector<std::string>{"invalid"}, wrong->events) << i;
  }
  auto right = LoggedIn("reader", "right-pw");
  // events[0] is evaluated only when the expectation fails, that is when there is an event to
  // show; the streamed part is skipped on success.
  EXPECT_TRUE(right->events.empty()) << right->events[0];
  EXPECT_EQ(1u, right->GetLoginCount());
}

TEST_F(AccountsList, AMissingAccountsFileRefusesEveryLoginAndIsNotMade) {
  // The directory "none" does not exist either, so neither it nor the file may appear because of a
  // login attempt.
  std::string missing = volume_.File("none/accounts.db");
  Recording list(nullptr, missing.c_str());
  list.SetUserName("reader");
  list.SetPassword("right-pw");
  list.Refresh();
  ASSERT_EQ(1u, list.events.size());
  // Position 0 means that the event begins with this text; what follows it is left open.
  EXPECT_EQ(0u, list.events[0].find("error 10 shown local:")) << list.events[0];
  EXPECT_EQ(0u, list.GetLoginCount());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(AccountsList, TheMessageOfTheServerComesWithTheLogin) {
  ASSERT_TRUE(accounts_.SetSetting("server.message", "Closed on Sunday & Monday").ok());
  // The two settings travel differently: server.message arrives as a notification during the
  // login, while server.motd raises none and waits to be asked for.
  ASSERT_TRUE(accounts_.SetSetting("server.motd", "Welcome").ok());
  auto list = LoggedIn("reader", "right-pw");
  EXPECT_EQ(std::vector<std::string>{"message local: Closed on Sunday & Monday"}, list->events);
  EXPECT_EQ("Welcome", list->GetMessageOfTheDay());
}

TEST_F(AccountsList, AnswersTheAccountRequestForTheUserLoggedIn) {
  AccountChange charged;
  // The total is above the maximum, 1234 against 1000, and the login still succeeds. Two different
  // values also show that TD and MC are not mixed up in the reply.
  charged.total_charge = 1234;
  charged.max_charge = 1000;
  Add("payer", charged);
  auto list = LoggedIn("payer", "right-pw");
  ASSERT_EQ(1u, list->GetLoginCount());
  // From here core_RequestCall is answered by this list, for the user logged in to it. The binding
  // is by pointer, so it is undone before the list is destroyed.
  core_RequestBindServer(list.get(), nullptr);
  // The first three fields are the question, the three reply fields make room for the answer. The
  // block is returned by value with the return code, because it is local to the lambda.
  auto ask = [](const char* user) {
    core_RequestBlock block(26, 900);
    block.AddField("PO", "POSITION", 24, "F");
    block.AddField("UN", "USERNAME", 52, user);
    block.AddField("MR", "MAXRECS", 2, "1");
    block.AddReplyField("UN", 32, 52);
    block.AddReplyField("TD", 4, 2);
    block.AddReplyField("MC", 4, 2);
    long rc = core_RequestCall(&block, 10004);
    return std::make_pair(rc, block);
  };
  auto [rc, mine] = ask("payer");
  EXPECT_EQ(0, rc);
  EXPECT_EQ("payer", mine.GetText("UN"));
  EXPECT_EQ(1234u, mine.GetNumber("TD"));
  EXPECT_EQ(1000u, mine.GetNumber("MC"));
  // Another user's account is not this user's to read.
  auto [rc2, other] = ask("reader");
  // The refusal shows twice: a non-zero return code, and a total that is still 0 in the reply.
  EXPECT_NE(0, rc2);
  EXPECT_EQ(0u, other.GetNumber("TD"));
  core_RequestUnbindServer(list.get());
  // Drops an error still pending after the refused request, so that it does not reach the next
  // test.
  core_ErrorReset();
}

}  // namespace
