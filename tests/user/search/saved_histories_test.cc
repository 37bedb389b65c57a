// Saved search histories through the macros: the file's format, replacing a
// block, separators left out, dates and their pick lists, expiry, the
// refusals (no login, no address, a name that could leave the folder), and a
// file that a hostile description or search cannot corrupt.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/user/SiteFixture.h"
#include "user/search/www_HistoryFile.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::kRecords;

// Saves, lists, loads, renames and deletes histories by expanding macros, then checks the
// variables they set or the file on disk. The test site has one database, an accounts file and a
// history folder, and the user reader is logged in before a test starts. The file is found from
// the user name and the address in qx.email.p, so changing either one addresses another file.
// Variables stay set between the steps of a test, so a later save reuses the searches and date
// fields of an earlier one unless they are changed.
class SavedHistories : public SiteFixture {
 protected:
  void SetUp() override {
    std::string accounts = MakeAccounts({{"reader", {}}});
    MakeSite({{"a.qdb", Definition("ALPHA"), kRecords}},
             "www.connection.accounts_file=" + accounts +
                 "\nWWW.CONNECTION.HISTORYDIRECTORY=" + (dir_ / "hist") + "\n");
    Login("reader", "right-pw");
    Set("QX.DBID.P", "ALPHA");
    Set("qx.email.p", "a b@example.org");
  }
  std::string File() { return session_test::ReadFile(dir_ / "hist/reader/a_b_example.org"); }
  // Returns the text the macro leaves in the page, which is a message when the save is refused. An
  // empty result does not prove a save, since a request with a failed login gives one too.
  std::string Save(const char* description) {
    Set("qx.history.descrip.p", description);
    return Expand("[QX_MACRO]qx.save.history_list[/QX_MACRO]");
  }
};

// The separator row leaves no line in the file, and "#1 AND dogs" is stored as "(cats) AND dogs",
// so a saved search does not depend on set numbers. A search that begins with a parenthesis is
// written after a space, while the date line begins directly with one.
TEST_F(SavedHistories, SavingWritesTheFileAndReplacesABlockOfTheSameName) {
  Set("qx.searchhistory.labels.p", "#1,-1,#2");
  Set("qx.searchhistory.counts.p", "2,-1,1");
  Set("qx.searchhistory.list.p",
      "cats|Searches%20and%20records%20below%20from%3A%20X|#1%20AND%20dogs");
  Set("qx.searchhistory.dbid.p", "0,0,0");
  Set("qx.searchhistory.dbname.p", "0|0|0");
  Set("Month", "March");
  Set("Day", "5");
  Set("Year", "2000");
  EXPECT_EQ("", Save("Cats"));
  EXPECT_EQ(
      "TamberlinASCII 4.0 NimbalSelected Databases\n[Cats]\n(3/5/2000)\ncats\n (cats) AND dogs\n",
      File());
  // Month names are matched with their case: "march" is not recognized, and the date gets month 1.
  // With the day empty, the next save writes no date line. Saving Cats again removes its old block
  // and puts the new one after Dogs.
  Set("Month", "march");
  Save("Dogs");
  Set("Day", "");
  Save("Cats");
  EXPECT_EQ(
      "TamberlinASCII 4.0 NimbalSelected Databases\n[Dogs]\n(1/5/2000)\ncats\n (cats) AND dogs\n"
      "[Cats]\ncats\n (cats) AND dogs\n",
      File());
}

TEST_F(SavedHistories, ListingTellsExpiryAndLoadingGivesTheSearches) {
  // These searches are given directly, separated by bars and URL-encoded one by one, and not taken
  // from the history lists.
  Set("qx.save.searchterms.p", "opera|verdi%20in%20AU");
  Set("Month", "December");
  Set("Day", "31");
  Set("Year", "1999");
  Save("Old");
  Set("Day", "");
  Save("Forever");
  Set("Day", "31");
  Set("Year", "2999");
  Save("Later");
  Expand("[QX_MACRO]qx.load.history_desc[/QX_MACRO]");
  EXPECT_EQ("Old|Forever|Later", Var("qx.history.tags.description.p"));
  // A date in the past reads as Expired, a block without a date as never, and a future date is
  // spelled out with its month name.
  EXPECT_EQ("Expired|never|December 31 2999", Var("qx.history.tags.expiration.p"));
  Set("qx.history.position.p", "1");
  Set("qx.show.intermediate.results.p", "1");
  Expand("[QX_MACRO]qx.load.history_list[/QX_MACRO]");
  EXPECT_EQ("opera|verdi%20in%20AU", Var("qx.history.tags.searchterm.p"));
  // Loading a history switches intermediate results off and keeps the former setting, here 1, in
  // qx.intermediate.results.last.p.
  EXPECT_EQ("0", Var("qx.show.intermediate.results.p"));
  EXPECT_EQ("1", Var("qx.intermediate.results.last.p"));
  Set("QX.HISTORY.DESCRIP.P", "Later");
  EXPECT_EQ("0", Expand("[QX_MACRO]qx.hist.unique[/QX_MACRO]"));
  Set("QX.HISTORY.DESCRIP.P", "Other");
  EXPECT_EQ("1", Expand("[QX_MACRO]qx.hist.unique[/QX_MACRO]"));

  Set("qx.edhis.description.p", "Old");
  Expand("[QX_MACRO]qx.delete.history_list[/QX_MACRO]");
  Expand("[QX_MACRO]qx.load.history_desc[/QX_MACRO]");
  EXPECT_EQ("Forever|Later", Var("qx.history.tags.description.p"));
}

TEST_F(SavedHistories, HostileTextsCannotCorruptTheFile) {
  // Decoded, the three searches are "[fake]", which looks like a block heading, "(opera)", which
  // looks like a date line, and "a", a line break and "[b]". The carriage return and the line feed
  // each become a space, hence the two spaces expected in "a  [b]".
  Set("qx.save.searchterms.p", "%5Bfake%5D|(opera)|a%0D%0A%5Bb%5D");
  Save("two\nlines [x]");
  std::vector<www_SavedHistory> blocks;
  std::string error;
  ASSERT_TRUE(history_file::Read(dir_ / "hist/reader/a_b_example.org", &blocks, &error));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ("two lines [x]", blocks[0].description);
  EXPECT_FALSE(blocks[0].hasDate);
  EXPECT_EQ((std::vector<std::string>{"[fake]", "(opera)", "a  [b]"}), blocks[0].searches);
}

TEST_F(SavedHistories, RefusalsAndRenaming) {
  Set("qx.email.p", "");
  EXPECT_EQ("NO EMAIL ADDRESS SPECIFIED", Save("x"));
  // The name ".." would mean the parent folder, so it is refused instead of being turned into a
  // file name.
  Set("qx.email.p", "..");
  EXPECT_EQ("That e-mail address cannot name a history file.", Save("x"));
  Set("qx.email.p", "a@b.org");
  Save("x");
  Set("qx.new.email.p", "");
  EXPECT_EQ("NO NEW EMAIL ADDRESS SPECIFIED",
            Expand("[QX_MACRO]qx.rename.history_list[/QX_MACRO]"));
  Set("qx.new.email.p", "c@d.org");
  EXPECT_EQ("", Expand("[QX_MACRO]qx.rename.history_list[/QX_MACRO]"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "hist/reader/c_d.org"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hist/reader/a_b.org"));
  // The earlier rename left c_d.org in place and qx.new.email.p still names it, so renaming the
  // newly saved a_b.org would overwrite a file and is refused.
  Set("qx.email.p", "a@b.org");
  Save("y");
  EXPECT_EQ("<SCRIPT>alert(\"A history file for that address already exists\");</SCRIPT>",
            Expand("[QX_MACRO]qx.rename.history_list[/QX_MACRO]"));

  NewRequest({{"QX.DBID.P", "ALPHA"},
              {"qx.email.p", "a@b.org"},
              {"QX.USERNAME", "nobody"},
              {"QX.PASSWORD", "wrong"}});
  // No login: nothing is kept.
  EXPECT_EQ("", Save("z"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hist/nobody"));
}

// Dates are read as numbers or with a full month name, and parts out of range are moved into it:
// month 13 becomes December, day 40 becomes 31 and year 1900 becomes 1997. "Feb" is not a full
// name and falls back to January. The year lists depend on the current UTC year, so their expected
// values are computed and not written out.
TEST_F(SavedHistories, TheDatePickLists) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  int year = t.tm_year + 1900;
  struct Case {
    const char* value;
    const char* month;
    const char* day;
    const char* year;
  } cases[] = {
      {"12/31/1999", "December", "31", "1999"},
      {"February 30 2000", "February", "28", "2000"},
      {"Feb 3 2000", "January", "3", "2000"},
      {"13 40 1900", "December", "31", "1997"},
  };
  for (const Case& c : cases) {
    Expand(std::string("[QX_MACRO]qx.date.setup VALUE=\"") + c.value + "\"[/QX_MACRO]");
    EXPECT_EQ(c.month, Var("qx.date.selected.month")) << c.value;
    EXPECT_EQ(c.day, Var("qx.date.selected.day")) << c.value;
    EXPECT_EQ(c.year, Var("qx.date.selected.year")) << c.value;
  }
  Expand("[QX_MACRO]qx.date.setup VALUE=\"never\"[/QX_MACRO]");
  EXPECT_EQ(std::to_string(year + 1), Var("qx.date.selected.year"));
  EXPECT_EQ(std::to_string(year) + "|" + std::to_string(year + 1), Var("qx.date.year.tags"));
  // 1095 days are three times 365, so the list runs from this year to three years ahead; without
  // the setting it ended with next year.
  env_.GetConfiguration()->StoreItem("QX.HISTORY.MAX.DAYS", "1095");
  NewRequest();
  Expand("[QX_MACRO]qx.date.setup[/QX_MACRO]");
  EXPECT_EQ(std::to_string(year) + "|" + std::to_string(year + 1) + "|" + std::to_string(year + 2) +
                "|" + std::to_string(year + 3),
            Var("qx.date.year.tags"));
  // However large the setting, the list ends 100 years ahead. The check takes the text after the
  // last bar, which is the last year offered.
  env_.GetConfiguration()->StoreItem("QX.HISTORY.MAX.DAYS", "999999999");
  NewRequest();
  Expand("[QX_MACRO]qx.date.setup[/QX_MACRO]");
  EXPECT_EQ(std::to_string(year + 100),
            Var("qx.date.year.tags").substr(Var("qx.date.year.tags").rfind('|') + 1));
  EXPECT_EQ(std::string("January|February|March|April|May|June|July|August|September|October|"
                        "November|December"),
            Var("qx.date.month.tags"));
  // A single word gets a hyphen at its end, inside the quotes if it is quoted. An element of two
  // words or one that already has a hyphen stays as it is.
  Set("qx.x", "abc|'de'|a b|x-y");
  Expand("[QX_MACRO]qx.add.dashes MACRO=\"qx.x\"[/QX_MACRO]");
  EXPECT_EQ("abc-|'de-'|a b|x-y", Var("qx.x"));
}

}  // namespace

namespace {

// An open site has no user to keep histories under.
class OpenSiteHistories : public SiteFixture {};

// An empty accounts file setting makes the site open. The refusal comes before anything is
// created, so not even the history folder exists afterwards.
TEST_F(OpenSiteHistories, NeedALogin) {
  MakeSite(
      {{"a.qdb", dbclient_test::Definition("ALPHA"), dbclient_test::kRecords}},
      "www.connection.accounts_file=\nWWW.CONNECTION.HISTORYDIRECTORY=" + (dir_ / "hist") + "\n");
  Set("qx.email.p", "a@b.org");
  EXPECT_EQ("Saved search histories need a login.",
            Expand("[QX_MACRO]qx.save.history_list[/QX_MACRO]"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hist"));
  // The folder setting is emptied in the session and in the configuration, so the new request
  // cannot pick it up from either.
  Set("WWW.CONNECTION.HISTORYDIRECTORY", "");
  env_.GetConfiguration()->StoreItem("WWW.CONNECTION.HISTORYDIRECTORY", "");
  NewRequest({{"qx.email.p", "a@b.org"}});
  EXPECT_EQ("WWW.CONNECTION.HISTORYDIRECTORY not specified in config",
            Expand("[QX_MACRO]qx.load.history_desc[/QX_MACRO]"));
}

}  // namespace
