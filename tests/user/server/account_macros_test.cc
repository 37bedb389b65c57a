// The account, server and memory macros over the local accounts: the
// charges and the balance from the accounts file, the server's name and
// message of the day, and the amount text.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qdb/accounts/Accounts.h"
#include "tests/user/SiteFixture.h"
#include "user/server/www_ServerRequests.h"

namespace {

using qdb::server::AccountChange;

// Amounts are whole hundredths. The negative rows guard the sign: -50 has 0 whole units, so a sign
// taken from the quotient would be lost, and -234 must not show a second sign before the 34.
TEST(AmountText, HundredthsWithTheSignOnce) {
  const struct {
    long long hundredths;
    const char* text;
  } kCases[] = {{1234, "12.34"}, {0, "0.00"},     {5, "0.05"},        {-234, "-2.34"},
                {-50, "-0.50"},  {-150, "-1.50"}, {100000, "1000.00"}};
  for (const auto& c : kCases) EXPECT_EQ(c.text, AmountText(c.hundredths)) << c.hundredths;
}

// One account has spent more than its maximum and one has no maximum. The accounts file is made
// first because its path goes into the site's settings.
class AccountMacros : public SiteFixture {
 protected:
  void SetUp() override {
    AccountChange over, plain;
    // Charges are in hundredths: 1234 spent against 1000 allowed gives the balance -2.34 expected
    // below.
    over.total_charge = 1234;
    over.max_charge = 1000;
    plain.total_charge = 400;
    std::string file = MakeAccounts({{"over", over}, {"plain", plain}});
    // The file is opened a second time to add the server's name and message, which belong to the
    // file's settings and not to an account.
    qdb::server::Accounts accounts;
    ASSERT_TRUE(accounts.Open(file).ok());
    ASSERT_TRUE(accounts.SetSetting("server.name", "Main Library").ok());
    ASSERT_TRUE(accounts.SetSetting("server.motd", "Closed <b>today</b> & tomorrow").ok());
    MakeSite({{"one.qdb", dbclient_test::Definition("ONE"), dbclient_test::kRecords}},
             "www.connection.accounts_file=" + file + "\n");
  }
};

TEST_F(AccountMacros, ChargesAndBalanceOfTheUserLoggedIn) {
  // Used is the cost less the initial figure: 4.00 - 1.5 = 2.50, and 4.00 - 5 = -1.00, which is
  // not held at zero. The balance is the maximum less the cost, 10.00 - 12.34 = -2.34, or
  // "unlimited" where no maximum was set.
  const struct {
    const char* user;
    const char* initial;
    const char* cost;
    const char* used;
    const char* balance;
  } kCases[] = {
      {"over", "0", "12.34", "12.34", "-2.34"},
      {"plain", "1.5", "4.00", "2.50", "unlimited"},
      {"plain", "5", "4.00", "-1.00", "unlimited"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.initial);
    // A login lasts across requests, so it is ended before the next user's row; the link is tested
    // because it may be null.
    if (session_.ServerLink()) session_.ServerLink()->DisconnectLogin();
    NewRequest();
    Login(c.user, "right-pw");
    Set("qx.admin.initial.used.p", c.initial);
    EXPECT_EQ(c.cost, Expand("[QX_MACRO]qx.admin.total.cost[/QX_MACRO]"));
    EXPECT_EQ(c.used, Expand("[QX_MACRO]qx.admin.total.used[/QX_MACRO]"));
    EXPECT_EQ(c.balance, Expand("[QX_MACRO]qx.admin.balance[/QX_MACRO]"));
  }
}

TEST_F(AccountMacros, WithoutAUserOrALoginThereAreNoFigures) {
  EXPECT_EQ("", Expand("[QX_MACRO]qx.admin.total.cost[/QX_MACRO]"));
  // A refused login gives an empty figure, just like the missing user name above, rather than an
  // error text on the page.
  Login("over", "wrong-pw");
  EXPECT_EQ("", Expand("[QX_MACRO]qx.admin.balance[/QX_MACRO]"));
}

// The server's name and message are there before anyone logs in (the login
// page shows them); the message is data, shown as it stands.
TEST_F(AccountMacros, ServerNameMessageAndList) {
  EXPECT_EQ("Main Library", Expand("[QX_MACRO]qx.qdb.server.name SERVERADDRESS=\"\"[/QX_MACRO]"));
  // The paragraph tags come from the macro and stay as markup, while the message's own tags and
  // ampersand are escaped. START.NEW.PARAGRAPH="no" drops just the outer tags.
  EXPECT_EQ("<p>Closed &lt;b&gt;today&lt;/b&gt; &amp; tomorrow</p>",
            Expand("[QX_MACRO]qx.qdb.message.of.the.day[/QX_MACRO]"));
  EXPECT_EQ("Closed &lt;b&gt;today&lt;/b&gt; &amp; tomorrow",
            Expand("[QX_MACRO]qx.qdb.message.of.the.day START.NEW.PARAGRAPH=\"no\"[/QX_MACRO]"));
  // The local message is not given out for an address that does not belong to this site.
  EXPECT_EQ("", Expand("[QX_MACRO]qx.qdb.message.of.the.day SERVERADDRESS=\"x:1\"[/QX_MACRO]"));
  EXPECT_EQ("", Expand("[QX_MACRO]qx.qdb.server.list SERVERADDRESSLIST=\"servers\"[/QX_MACRO]"));
  // The list macro prints nothing; its result is the session variable named in the argument, which
  // exists afterwards even if it holds no server.
  EXPECT_NE(nullptr, session_.GetItem("servers"));
}

TEST_F(AccountMacros, MemoryFiguresAreNumbers) {
  for (const char* macro : {"qx.virtualmemory.used", "qx.virtualmemory.allowed"}) {
    std::string figure = Expand(std::string("[QX_MACRO]") + macro + "[/QX_MACRO]");
    // An empty figure would pass the digit loop without a single check, so it is ruled out first.
    ASSERT_FALSE(figure.empty()) << macro;
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold.
    for (char c : figure) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << figure;
    EXPECT_NE("0", figure) << macro;
  }
  EXPECT_EQ(Expand("[QX_MACRO]qx.virtualmemory.allowed[/QX_MACRO]"),
            Expand("[QX_MACRO]qx.virtualmemory.max[/QX_MACRO]"));
}

}  // namespace
