// The alert macros over a site with logins: whose alerts they touch,
// storing, listing, loading, editing, renaming and deleting, baselines and
// evaluations with records added between them, expiry in a run, the run's
// locks and argument, and the administrator's subscribers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "coreapi/core_RecordArray.h"
#include "tests/user/alerts/AlertFixture.h"
#include "user/alerts/www_AlertRunFile.h"
#include "user/macro/www_UntrustedMacroScope.h"

namespace {

// Runs the alert macros as page text through Expand and judges them by the variables they set and
// the files they leave. Most tests log in, store alerts, then log in again, which starts a new
// request and so proves that later values come from disk or from the macro under test. Scheduled
// runs are imitated by loading an alert's request into the session and setting the run owner
// around qx.alert.evaluate. The last tests act as the administrator on files written by hand.
class AlertMacros : public AlertFixture {};

TEST_F(AlertMacros, WithoutALoginNothingIsStored) {
  // A new request without Login leaves no user name, so the store must fail before even the alert
  // directory is made.
  NewRequest();
  Expand("[QX_MACRO]qx.alert.store ALERTID=\"a1\" TEMPLATE=\"x.htm\"[/QX_MACRO]");
  EXPECT_FALSE(Exists(dir_ / "alerts"));
  EXPECT_NE("", Var("qx.alert.error"));
}

TEST_F(AlertMacros, StoreListLoadAndDeleteActOnTheLoggedInUsersAlerts) {
  LogIn("reader");
  StoreAlert("cats", "cats");
  ASSERT_TRUE(Exists(AlertFile("reader", "cats"))) << session_.GetError();
  std::string def = Read(AlertFile("reader", "cats"));
  EXPECT_NE(std::string::npos, def.find("qx.alert.search.p=cats")) << def;
  EXPECT_NE(std::string::npos, def.find("qx.nextform=alertrun.htm")) << def;
  // The session holds the password while the alert is stored, but its plain text must not reach
  // the file.
  EXPECT_EQ(std::string::npos, def.find("right-pw")) << def;

  // Another user's name in an attribute is refused, and nothing is written.
  LogIn("reader");
  Expand("[QX_MACRO]qx.alert.store ALERTUSERNAME=\"other\" ALERTID=\"x\"[/QX_MACRO]");
  EXPECT_FALSE(Exists(dir_ / "alerts/other"));

  LogIn("other");
  Expand("[QX_MACRO]qx.alert.list MACRO=\"mine\"[/QX_MACRO]");
  EXPECT_EQ("", Var("mine"));
  // The id names an alert of reader, but the delete looks only among the alerts of the logged-in
  // user, so reader's file survives.
  Set("qx.alert.id.p", "cats");
  Expand("[QX_MACRO]qx.alert.delete[/QX_MACRO]");
  EXPECT_TRUE(Exists(AlertFile("reader", "cats")));

  LogIn("reader");
  Expand("[QX_MACRO]qx.alert.list MACRO=\"mine\"[/QX_MACRO]");
  EXPECT_EQ("cats", Var("mine"));
  // A successful load expands to nothing and puts the alert's variables in the session; failures
  // expand to a message, a different one for an unknown id than for an empty one.
  EXPECT_EQ("", Expand("[QX_MACRO]qx.alert.load ALERTID=\"cats\"[/QX_MACRO]"));
  EXPECT_EQ("cats", Var("qx.alert.search.p"));
  EXPECT_EQ("Users Alert Not Found", Expand("[QX_MACRO]qx.alert.load ALERTID=\"dogs\"[/QX_MACRO]"));
  EXPECT_EQ("Invalid SDI", Expand("[QX_MACRO]qx.alert.load ALERTID=\"\"[/QX_MACRO]"));
  Set("qx.alert.id.p", "cats");
  Expand("[QX_MACRO]qx.alert.delete[/QX_MACRO]");
  EXPECT_FALSE(Exists(AlertFile("reader", "cats")));
}

TEST_F(AlertMacros, ListsSortByNameEitherWay) {
  LogIn("reader");
  // The capital C tells the orders apart: by byte value it would come before a and b, while the
  // expected lists ignore case.
  for (const char* id : {"b", "a", "C"}) StoreAlert(id, "cats");
  Expand("[QX_MACRO]qx.alert.list MACRO=\"up\" SORTORDER=\"ASCENDING\"[/QX_MACRO]");
  Expand("[QX_MACRO]qx.alert.list MACRO=\"down\" SORTORDER=\"DESCENDING\"[/QX_MACRO]");
  EXPECT_EQ("a|b|C", Var("up"));
  EXPECT_EQ("C|b|a", Var("down"));
  EXPECT_EQ("3", Expand("[QX_MACRO]qx.alert.countalerts[/QX_MACRO]"));
}

TEST_F(AlertMacros, EditCopiesTheAlertButNotItsLoginAndRenameKeepsOthers) {
  LogIn("reader");
  StoreAlert("one", "cats");
  StoreAlert("two", "dogs");
  // Storing "two" left dogs in the session. The fresh request drops it, so the cats found below
  // can only come from the edit.
  LogIn("reader");
  Set("qx.alert.id.p", "one");
  Expand("[QX_MACRO]qx.alert.edit[/QX_MACRO]");
  EXPECT_EQ("cats", Var("qx.alert.search.p"));
  // Editing copies the alert's variables into the session but must leave the password of the
  // current login alone.
  EXPECT_EQ("right-pw", Var("QX.PASSWORD"));
  // The new name is taken, so the rename must leave "two" with its own search.
  Expand("[QX_MACRO]qx.alert.changename OLDNAME=\"one\" NEWNAME=\"two\"[/QX_MACRO]");
  EXPECT_NE(std::string::npos, Read(AlertFile("reader", "two")).find("dogs"));
  LogIn("reader");
  Expand("[QX_MACRO]qx.alert.changename OLDNAME=\"one\" NEWNAME=\"three\"[/QX_MACRO]");
  EXPECT_FALSE(Exists(AlertFile("reader", "one")));
  // A rename also rewrites the id kept inside the file, not just the file's name.
  EXPECT_NE(std::string::npos, Read(AlertFile("reader", "three")).find("qx.alert.id.p=three"));
}

TEST_F(AlertMacros, ASearchReferringBackKeepsItsResolvedTextAndItsSteps) {
  // Starts the next request as a page would: variables ending in .p or .P are carried over, and
  // the rest is dropped. They must be collected before NewRequest empties the session, and the new
  // search is added last so that it is stored after the old one.
  auto next = [&](const char* search) {
    std::vector<std::pair<std::string, std::string>> keep;
    core_Config& c = session_;
    for (const core_ConfigItem* i = c.FirstItem(); i; i = c.NextItem()) {
      std::string name = i->GetName();
      if (name.ends_with(".p") || name.ends_with(".P")) keep.emplace_back(name, i->GetValue());
    }
    keep.emplace_back("QX.SEARCH.VALUE.P", search);
    NewRequest(keep);
    Login("reader", "right-pw");
    Set("qx.dbid.p", "ONE");
  };
  next("cats");
  Expand("[QX_MACRO]qx.searchhistory.build ADDTOHISTORY=\"YES\"[/QX_MACRO]");
  next("dogs");
  Expand("[QX_MACRO]qx.searchhistory.build ADDTOHISTORY=\"YES\"[/QX_MACRO]");
  // #1 and #2 name the two history steps built above. The alert keeps the resolved text, because a
  // later run has no such history to refer to.
  next("#1 OR #2");
  EXPECT_EQ("", Expand("[QX_MACRO]qx.alert.create[/QX_MACRO]"));
  EXPECT_EQ("(cats) OR (dogs)", Var("qx.alert.search.p"));
  EXPECT_EQ("cats|dogs|(cats) OR (dogs)", Var("qx.alert.capsulehistory.p"));
  EXPECT_EQ("2", Var("qx.alert.newrecords.p"));  // A1 and A2
  Expand("[QX_MACRO]qx.alert.makecapsulehistory MACRO=\"steps\"[/QX_MACRO]");
  EXPECT_EQ("cats|dogs|(cats) OR (dogs)", Var("steps"));
}

TEST_F(AlertMacros, SideEffectsRefuseInTheUntrustedScope) {
  LogIn("reader");
  StoreAlert("keep", "cats");
  LogIn("reader");
  Set("qx.alert.id.p", "keep");
  {
    www_UntrustedMacroScope untrusted;
    Expand("[QX_MACRO]qx.alert.delete[/QX_MACRO]");
  }
  EXPECT_TRUE(Exists(AlertFile("reader", "keep")));
}

TEST_F(AlertMacros, AnEvaluationFindsExactlyTheRecordsAddedSinceTheLastRun) {
  LogIn("reader");
  StoreAlert("cats", "cats");
  EXPECT_EQ("2", Var("qx.alert.newrecords.p"));
  // A run: the alert's variables as the request, the owner from its path.
  auto run = [&]() {
    // Clearing the store makes LoadAlert read the file again, so each run sees the baseline that
    // the previous one wrote.
    www_AlertStore::Instance().Clear();
    NewRequest();
    www_AlertStore::Instance().LoadAlert("reader", "cats");
    session_.LoadRequest(www_AlertStore::Instance().GetAlertRequest("cats"));
    www_Alert::SetRunOwner("reader");
    Expand("[QX_MACRO]qx.alert.evaluate[/QX_MACRO]");
    // The owner is process-wide and would otherwise still apply to whatever runs next.
    www_Alert::SetRunOwner("");
  };
  run();
  EXPECT_EQ("0", Var("qx.alert.newrecords.p"));
  EXPECT_EQ("0", Var("qx.alert.databaseschanged.p"));
  // Two records are added but only A9 matches cats, so the next run must report 1 and not 2.
  AddRecords("AN: A9\nTI: More cats\nAU: Roe, Ann\nPY: 2020\n\nAN: A10\nTI: Horses\n\n");
  run();
  EXPECT_EQ("1", Var("qx.alert.newrecords.p"));
  EXPECT_EQ("1", Var("qx.alert.databaseschanged.p"));
  EXPECT_EQ("1", Var("qx.alert.databaseschanged"));
  core_RecordArray* found = session_.GetRecordArray("ALERT");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(1u, found->GetCount());
  // With nothing added since, the count falls back to 0, which shows that the run before moved the
  // baseline forward.
  run();
  EXPECT_EQ("0", Var("qx.alert.newrecords.p"));
  EXPECT_EQ("0", Var("qx.alert.databaseschanged.p"));
}

TEST_F(AlertMacros, ExpiredAlertsGoAfterTheirGraceDaysAndUndatedOnesStay) {
  LogIn("reader");
  StoreAlert("old", "cats",
             "[QX_MACRO]QX.ASSIGN MACRO=\"qx.alert.expiredate.p\" VALUE=\"2001-01-01\"[/QX_MACRO]");
  LogIn("reader");
  StoreAlert("grace", "cats", "");
  LogIn("reader");
  StoreAlert("forever", "cats", "");
  auto run = [&](const char* id, const char* expiry) {
    www_AlertStore::Instance().Clear();
    NewRequest();
    www_AlertStore::Instance().LoadAlert("reader", id);
    session_.LoadRequest(www_AlertStore::Instance().GetAlertRequest(id));
    // Set after LoadRequest so that it replaces any date from the file; null keeps what was
    // stored.
    if (expiry) Set("qx.alert.expiredate.p", expiry);
    Set("ALERT.GRACE.DAYS", "5");
    www_Alert::SetRunOwner("reader");
    Expand("[QX_MACRO]qx.alert.evaluate[/QX_MACRO]");
    www_Alert::SetRunOwner("");
  };
  // A date in 2001 is far beyond the 5 grace days, so the run deletes the file.
  run("old", nullptr);
  EXPECT_EQ("1", Var("qx.alert.deleted.p"));
  EXPECT_FALSE(Exists(AlertFile("reader", "old")));
  // Two days past the date is within the 5 grace days: the alert is reported as expired but its
  // file stays.
  std::time_t t = std::time(nullptr) - 2 * 86400;
  std::tm tm;
  localtime_r(&t, &tm);
  char when[64];
  asctime_r(&tm, when);
  // asctime_r ends its 24 characters with a newline, which is cut off here.
  when[24] = 0;
  run("grace", when);
  EXPECT_EQ("1", Var("qx.alert.expired.p"));
  EXPECT_TRUE(Exists(AlertFile("reader", "grace")));
  run("forever", nullptr);
  EXPECT_EQ("0", Var("qx.alert.expired.p"));
  EXPECT_TRUE(Exists(AlertFile("reader", "forever")));
}

TEST_F(AlertMacros, ARunClaimsItsAlertOnceAndItsArgumentIsChecked) {
  // No alert has been stored in this test, so the user's directory has to be made before a claim.
  std::filesystem::create_directories(dir_ / "alerts/reader");
  // The claim lasts as long as the returned descriptor is held. A second claim meanwhile comes
  // back empty, and reset() lets the alert go.
  platform::UniqueFd first = www_alert_run::Claim("reader", "w");
  ASSERT_TRUE(first);
  EXPECT_TRUE(www_alert_run::IsPending("reader", "w"));
  EXPECT_FALSE(www_alert_run::Claim("reader", "w"));
  first.reset();
  EXPECT_FALSE(www_alert_run::IsPending("reader", "w"));

  // What remains after an optional alert root in front and an optional .def at the end must be
  // exactly user/id. Dot-dot parts, a missing user, a deeper path or an appended &PORT= are
  // refused.
  const struct {
    const char* argument;
    bool ok;
    const char* user;
    const char* id;
  } kCases[] = {
      {"reader/w.def", true, "reader", "w"},
      {"reader/w", true, "reader", "w"},
      {"/srv/alerts/reader/w.def", true, "reader", "w"},
      {"../reader/w.def", false, "", ""},
      {"reader/../w.def", false, "", ""},
      {"reader/w.def&PORT=8001", false, "", ""},
      {"w.def", false, "", ""},
      {"reader/a/b.def", false, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument);
    std::string user, id;
    EXPECT_EQ(c.ok, www_alert_run::ParseRunArgument("/srv/alerts", c.argument, user, id));
    if (c.ok) {
      EXPECT_EQ(c.user, user);
      EXPECT_EQ(c.id, id);
    }
  }
  // The @ is percent-encoded, while the slash between user and id stays as it is.
  EXPECT_EQ("ALERT=a%40b.org/w.def", www_alert_run::RunArgument("a@b.org", "w"));
}

TEST_F(AlertMacros, OnlyTheAdministratorRemovesSubscribers) {
  std::filesystem::create_directories(dir_ / "alerts/boss");
  session_test::WriteFile(dir_ / "alerts/boss/news.def",
                          "QX.ALERT.ALERTID.P=news\nQX.ALERT.SUBSCRIBERS.P=a@x.org,b@x.org\n");
  LogIn("reader");
  Expand("[QX_MACRO]qx.admin.delete.subscribers subscriberlist=\"a@x.org\"[/QX_MACRO]");
  // The macro run by reader must leave the list untouched.
  EXPECT_NE(std::string::npos, Read(dir_ / "alerts/boss/news.def").find("a@x.org"));
  LogIn("boss");
  // Inside this loop QX.ALERT.SUBSCRIBER gives the number of subscribers, here 2, not their
  // addresses.
  EXPECT_EQ("[news 2]", Expand("[QX_MACRO]qx.admin.alerts.foreach TEXT=[QX_BLOCK][[QX_MACRO]"
                               "QX.ALERT.NAME[/QX_MACRO] [QX_MACRO]QX.ALERT.SUBSCRIBER[/QX_MACRO]]"
                               "[/QX_BLOCK][/QX_MACRO]"));
  Expand("[QX_MACRO]qx.admin.delete.subscribers subscriberlist=\"a@x.org\"[/QX_MACRO]");
  std::string text = Read(dir_ / "alerts/boss/news.def");
  EXPECT_EQ(std::string::npos, text.find("a@x.org")) << text;
  // The remaining address stands alone, with no comma left behind.
  EXPECT_NE(std::string::npos, text.find("QX.ALERT.SUBSCRIBERS.P=b@x.org")) << text;
  EXPECT_EQ(std::string::npos, text.find("FILENAME")) << text;
}

TEST_F(AlertMacros, TheAdministratorRegistersAnAddressOnce) {
  std::filesystem::create_directories(dir_ / "alerts/boss");
  session_test::WriteFile(dir_ / "alerts/boss/news.def",
                          "QX.ALERT.ALERTID.P=news\nQX.ALERT.SUBSCRIBERS.P=a@x.org\n");
  session_test::WriteFile(dir_ / "alerts/boss/jobs.def",
                          "QX.ALERT.ALERTID.P=jobs\nQX.ALERT.SUBSCRIBERS.P=c@x.org,a@x.org\n");
  for (int round = 0; round < 2; ++round) {
    LogIn("boss");
    Set("qx.email.p", "a@x.org");
    Set("qx.alert.subscriber.list.p", "news");
    Expand("[QX_MACRO]qx.alert.register[/QX_MACRO]");
    EXPECT_NE(std::string::npos,
              Read(dir_ / "alerts/boss/news.def").find("QX.ALERT.SUBSCRIBERS.P=a@x.org\n"));
    EXPECT_NE(std::string::npos,
              Read(dir_ / "alerts/boss/jobs.def").find("QX.ALERT.SUBSCRIBERS.P=c@x.org\n"));
  }
  LogIn("boss");
  Set("qx.email.p", "d@x.org");
  Set("qx.alert.subscriber.list.p", "news,jobs");
  Expand("[QX_MACRO]qx.alert.register[/QX_MACRO]");
  EXPECT_NE(std::string::npos,
            Read(dir_ / "alerts/boss/jobs.def").find("QX.ALERT.SUBSCRIBERS.P=c@x.org,d@x.org\n"));
  // By now news holds a and d, and jobs holds c and d, so d counts 2. Each address appears once,
  // where it is first met, with jobs coming before news.
  EXPECT_EQ("[c@x.org 1][d@x.org 2][a@x.org 1]",
            Expand("[QX_MACRO]qx.admin.users.foreach TEXT=[QX_BLOCK][[QX_MACRO]"
                   "QX.ALERT.SUBSCRIBER[/QX_MACRO] [QX_MACRO]QX.ALERT.SUBSCRIBER.COUNT[/QX_MACRO]]"
                   "[/QX_BLOCK][/QX_MACRO]"));
  // Nobody else registers anyone.
  LogIn("reader");
  Set("qx.email.p", "e@x.org");
  Set("qx.alert.subscriber.list.p", "news");
  Expand("[QX_MACRO]qx.alert.register[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, Read(dir_ / "alerts/boss/news.def").find("e@x.org"));
}

}  // namespace
