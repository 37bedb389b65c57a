// The database list and the opened selection: the tree and the flat list
// with hit counts, option lists, opening a choice (by identifiers, by
// positions, by criteria and by set), what a failed choice says, the macros
// over the opened selection, what every opened database gets once, and the
// database cache that keeps a choice's files open between pages.
#include <gtest/gtest.h>

#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_FieldTable.h"
#include "tests/user/SiteFixture.h"
#include "user/databases/www_DatabaseHelper.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::kRecords;

// Macro text is expanded against a small site of made databases, and the produced HTML and the
// variables left behind are compared letter for letter. The fixture builds the site before each
// test; a test then stores request variables, expands a macro and reads variables back. A choice
// is opened by the first macro that needs it, such as the one for the database name, and later
// macros in the same request work on that open selection, so the order of expansions matters.
// Starting a new request drops the earlier choice. The cache tests also look at a process-wide
// sharer that outlives a request.
const char kOtherRecords[] =
    "AN: B1\nTI: Ships and the sea\nAU: Hall, Ann\nPY: 2001\n\n"
    "AN: B2\nTI: Harbour cats\nAU: Hall, Ann\nPY: 2003\n\n";

// The fixture's five databases have zero-based positions in file order: HEAD 0, ONE 1, TWO 2, LONE
// 3, GONE 4. Expected texts throughout depend on these numbers, so a new file that sorts between
// them would shift the positions.
class DatabaseList : public SiteFixture {
 protected:
  void SetUp() override {
    // L31 is the nesting level. HEAD has no records and serves as a heading, and GONE is hidden
    // but still takes up a position. The shown name is the coverage text where there is one
    // ("First & best" for ONE), and dates are added in parentheses, as in "TWO database
    // (2001-2003)".
    MakeSite(
        {
            {"a-head.qdb", Definition("HEAD", "name = Sample sets\nL31 = 0\nL32 = 0\n"), ""},
            {"b-one.qdb",
             Definition("ONE", "setid = PAIR\nL31 = 1\ncoverage = First & best\nfamily = F\n"),
             kRecords},
            {"c-two.qdb",
             Definition("TWO", "setid = PAIR\nL31 = 1\ndates = 2001-2003\nfamily = F\n"),
             kOtherRecords},
            {"d-lone.qdb", Definition("LONE", "L31 = 0\nfamily = G\nupdate = yes\n"), kRecords},
            {"e-gone.qdb", Definition("GONE", "hidden = yes\n"), kRecords},
        },
        "");
    // The bars keep the five values apart, so an empty one still shows its place: "|ONE|1|1|" is
    // an identifier, its position and its level between the indent and end-indent markup.
    Template("item.htm",
             "[[QX_MACRO]qx.avail.dbs.item.indent[/QX_MACRO]|"
             "[QX_MACRO]qx.avail.dbs.item.id[/QX_MACRO]|"
             "[QX_MACRO]qx.avail.dbs.item.index[/QX_MACRO]|"
             "[QX_MACRO]QX.DATABASE.INDENT.LEVEL[/QX_MACRO]|"
             "[QX_MACRO]qx.avail.dbs.item.endindent[/QX_MACRO]]");
    Template("title.htm",
             "{TITLE [QX_MACRO]qx.avail.dbs.item.name[/QX_MACRO] "
             "fulcrum=[QX_MACRO]qx.avail.dbs.fulcrum[/QX_MACRO]}");
    Template("name.htm", "<[QX_MACRO]qx.avail.dbs.item.name[/QX_MACRO]>");
  }
  // Without criteria the loop draws the nested tree; with search words, as in the flat list tests,
  // the same macro gives plain rows with counts.
  std::string Tree() {
    return Expand(
        "[QX_MACRO]QX.AVAIL.DBS.FOREACH normalfile=\"item.htm\" titlefile=\"title.htm\" "
        "headerfile=\"title.htm\"[/QX_MACRO]");
  }
};

TEST_F(DatabaseList, TreeNestsTheDatabasesUnderTheirHeadings) {
  // A spacer cell stands for one level of indent. With no image directory set, the picture name
  // has no path and no leading slash.
  const std::string spacer =
      "<TD NOWRAP VALIGN=\"Top\">\n<IMG SRC=\"helpblnk.gif\" WIDTH=18 HEIGHT=1 BORDER=0 "
      "ALT=\"\">\n</TD>\n";
  const std::string cell = "<TD NOWRAP VALIGN=\"Top\">\n";
  const std::string end = "</TD>\n</TR>\n";
  const std::string close = "</TABLE>\n</TD>\n</TR>\n";
  // ONE goes from level 0 to 1, so its indent opens a nested table. TWO stays at level 1 and gets
  // just a new row with a spacer. LONE returns to level 0, so its indent first closes the nested
  // table. GONE is left out because it is hidden.
  std::string expected =
      "{TITLE Sample sets fulcrum=0}"
      "[<TR>\n" +
      cell + "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>\n<TR>\n" + spacer + cell + "|ONE|1|1|" +
      end + "]" + "[<TR>\n" + spacer + cell + "|TWO|2|1|" + end + "]" + "[" + close + "<TR>\n" +
      cell + "|LONE|3|0|" + end + "]";
  EXPECT_EQ(expected, Tree());
}

// A heading level out of all measure is drawn at the deepest level, not as
// a million nested tables.
TEST_F(DatabaseList, AHugeLevelJumpIsCapped) {
  AddDatabase({"f-deep.qdb", Definition("DEEP", "L31 = 100000000\n"), ""});
  std::string tree = Tree();
  std::size_t opened = 0;
  // Searching for "<TABLE" does not match "</TABLE>", because the slash comes between the bracket
  // and the word.
  for (std::size_t at = tree.find("<TABLE"); at != std::string::npos;
       at = tree.find("<TABLE", at + 1))
    ++opened;
  // One table belongs to the group under HEAD, and at most sixteen may come from the jump to DEEP.
  EXPECT_LE(opened, 1u + 16u) << tree.size();
  // As many tables must be closed as were opened, or the rest of the page would end up inside the
  // list's tables.
  EXPECT_EQ(opened, [&] {
    std::size_t closed = 0;
    for (std::size_t at = tree.find("</TABLE>"); at != std::string::npos;
         at = tree.find("</TABLE>", at + 1))
      ++closed;
    return closed;
  }());
}

TEST_F(DatabaseList, TheImageDirectoryCannotLeaveItsAttribute) {
  // The value goes into the SRC attribute of the spacer picture, where a raw quote would end the
  // attribute and start a new one.
  Set("qx.nimbal.imagedir.p", "x\" onerror=\"alert(1)\" /");
  std::string tree = Tree();
  EXPECT_EQ(std::string::npos, tree.find("onerror=\"")) << tree;
  // The value must arrive whole with its quotes escaped, so dropping the picture would not pass.
  // It already ends in a slash, and no second one is put before the file name.
  EXPECT_NE(std::string::npos,
            tree.find("SRC=\"x&quot; onerror=&quot;alert(1)&quot; /helpblnk.gif\""))
      << tree;
}

TEST_F(DatabaseList, FlatListShowsTheDatabasesThatHoldTheWordWithTheirCounts) {
  // LONE and ONE both have 2 hits and TWO has 1. Between the two equals, LONE at position 3 comes
  // before ONE at position 1, so ties do not follow list order.
  std::string flat = Expand(
      "[QX_MACRO]QX.AVAIL.DBS.FOREACH normalfile=\"item.htm\" criteria=\"cats\" "
      "sortby=\"hits\"[/QX_MACRO]");
  // A flat row has no spacer and an empty level; the hit count is carried by the end-indent
  // markup, in a right-aligned cell of its own.
  const std::string row = "<TR>\n<TD NOWRAP VALIGN=\"Top\">\n";
  auto cell = [](const char* n) {
    return std::string("</TD>\n<TD ALIGN=\"Right\" VALIGN=\"Top\">") + n + "</TD>\n</TR>\n";
  };
  // Most hits first; the heading and the hidden database hold nothing.
  EXPECT_EQ("[" + row + "|LONE|3||" + cell("2") + "][" + row + "|ONE|1||" + cell("2") + "][" + row +
                "|TWO|2||" + cell("1") + "]",
            flat);
  // The order follows the shown names, not the identifiers: ONE is first because it is called
  // "First & best".
  std::string alpha = Expand(
      "[QX_MACRO]QX.AVAIL.DBS.FOREACH normalfile=\"name.htm\" criteria=\"cats\" "
      "sortby=\"alpha\"[/QX_MACRO]");
  EXPECT_EQ("<First & best><LONE database><TWO database (2001-2003)>", alpha);
}

TEST_F(DatabaseList, SortKeyHoldsCountPositionAndIdentifier) {
  // The cast is unchecked and relies on the database helper being the first in the session's
  // helper list.
  auto* helper = static_cast<www_DatabaseHelper*>(session_.Helpers()[0].get());
  prStringArray& keys = helper->BuildDatabaseArray(prString("SEARCH=ships"), true);
  ASSERT_EQ(1u, keys.Count());
  // The count is padded to ten digits so that comparing keys as text gives the same order as
  // comparing numbers; unpadded, "10" would sort before "9". After it come the position (2 for
  // TWO) and the identifier.
  EXPECT_STREQ("0000000001\n@2\nTWO", keys[0]);
  // Bare words search just as "SEARCH=" does. With false as second argument the entries are plain
  // identifiers, starting with ONE as in list order.
  prStringArray& ids = helper->BuildDatabaseArray(prString("cats"), false);
  ASSERT_EQ(3u, ids.Count());
  EXPECT_STREQ("ONE", ids[0]);
}

TEST_F(DatabaseList, OptionListMarksTheChosenDatabases) {
  Set("QX.DBID.P", "TWO");
  // The options keep list order even though LONE has more hits than TWO. The ampersand in the name
  // is escaped, unlike in the name macro's own output.
  EXPECT_EQ(
      "<OPTION VALUE=\"ONE\">First &amp; best (<i>2 Matched</i>)</OPTION>\n"
      "<OPTION SELECTED VALUE=\"TWO\">TWO database (2001-2003) (<i>1 Matched</i>)</OPTION>\n"
      "<OPTION VALUE=\"LONE\">LONE database (<i>2 Matched</i>)</OPTION>\n",
      Expand("[QX_MACRO]QX.DATABASE.LIST CRITERIA=\"cats\"[/QX_MACRO]"));
  // Identifiers chosen by set carry no count.
  EXPECT_EQ(
      "<OPTION VALUE=\"ONE\">First &amp; best</OPTION>\n"
      "<OPTION SELECTED VALUE=\"TWO\">TWO database (2001-2003)</OPTION>\n",
      Expand("[QX_MACRO]QX.DATABASE.LIST CRITERIA=\"SETID=PAIR(9)\"[/QX_MACRO]"));
  // An empty result still gives an option, with an empty value, so the surrounding list is never
  // without an entry.
  EXPECT_EQ("<OPTION VALUE=\"\">No Databases Found</OPTION>\n",
            Expand("[QX_MACRO]QX.DATABASE.LIST CRITERIA=\"zebras\"[/QX_MACRO]"));
}

TEST_F(DatabaseList, ChoiceByIdentifiersOpensASelectionAndKeepsItsPositions) {
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.OPENED.DBS.COUNT[/QX_MACRO]"));
  Set("QX.DBID.P", "ONE,TWO");
  // Expanding the name opens both databases and gives the name of the first. The checks below it
  // rely on that open selection.
  EXPECT_EQ("First & best", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  EXPECT_EQ("2", Expand("[QX_MACRO]QX.OPENED.DBS.COUNT[/QX_MACRO]"));
  // The choice was made by identifier, and opening it stored the matching positions.
  EXPECT_EQ("1,2", Var("qx.dbindex.p"));
  EXPECT_EQ("ONE,TWO", Expand("[QX_MACRO]QX.DBID.FROMINDEX[/QX_MACRO]"));
  EXPECT_EQ("TI, AU, PY, AB, AN", Var("qx.search.default.fields.p"));
  // Both members carry family F. Neither has an update tag, so the next check gets an empty text
  // and not "0".
  EXPECT_EQ("1", Expand("[QX_MACRO]QX.OPENED.DBS.SAME.FAMILY[/QX_MACRO]"));
  EXPECT_EQ("", Expand("[QX_MACRO]QX.DATABASE.ISUPDATE[/QX_MACRO]"));
  // The answer is the identifiers of the members that have the tag: TWO has no coverage and is
  // left out.
  EXPECT_EQ("ONE", Expand("[QX_MACRO]QX.OPENED.DBS.HASTAG TAG=\"coverage\"[/QX_MACRO]"));
  EXPECT_EQ("F", Expand("[QX_MACRO]QX.OPENED.DBS.TAG TAG=\"family\"[/QX_MACRO]"));
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.OPENED.DBS.HASUBP[/QX_MACRO]"));
  EXPECT_EQ(
      "<INPUT TYPE=\"CHECKBOX\" NAME=\"pick\" CHECKED=\"CHECKED\" VALUE=\"ONE\">First &amp; "
      "best\n<INPUT TYPE=\"CHECKBOX\" NAME=\"pick\" CHECKED=\"CHECKED\" VALUE=\"TWO\">TWO "
      "database (2001-2003)\n",
      Expand("[QX_MACRO]QX.DATABASE.CHECKLIST NAME=\"pick\"[/QX_MACRO]"));
  // Despite its name this loop runs over the opened databases: LONE has a family too but does not
  // appear. The block delays the inner macros until an item is current; expanded earlier, they
  // would not hold that item's values.
  EXPECT_EQ(
      "ONE=F|TWO=F|",
      Expand("[QX_MACRO]QX.AVAIL.DBS.FOREACH.PURE TEXT=[QX_BLOCK][QX_MACRO]qx.dbs.item.id"
             "[/QX_MACRO]=[QX_MACRO]qx.dbs.item.familyname[/QX_MACRO]|[/QX_BLOCK][/QX_MACRO]"));
}

TEST_F(DatabaseList, PositionsWinAndPositionsOutOfRangeGiveEmptyElements) {
  // Headings count as positions, so 0 gives HEAD. Position 9 does not exist and leaves an empty
  // element, which keeps the others in their places.
  Set("qx.dbindex.p", "0,9,1");
  EXPECT_EQ("HEAD,,ONE", Expand("[QX_MACRO]QX.DBID.FROMINDEX[/QX_MACRO]"));
  // The positions stored above must be gone, so that the next answer comes from the identifier
  // alone.
  NewRequest();
  Set("qx.dbid.p", "LONE");
  EXPECT_EQ("LONE", Expand("[QX_MACRO]QX.DBID.FROMINDEX[/QX_MACRO]"));
  Set("qx.dbindex.p", "3");
  EXPECT_EQ("LONE database", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
}

TEST_F(DatabaseList, AFailedChoiceSaysWhy) {
  // An unknown identifier gives an empty name, a message with the reason, and an emptied choice.
  Set("QX.DBID.P", "NOSUCH");
  EXPECT_EQ("", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  EXPECT_NE(std::string::npos,
            Var("qx.message.p").find("Database Not Openned. Reason: Database NOSUCH is not"))
      << Var("qx.message.p");
  EXPECT_EQ("", Var("QX.DBID.P"));

  // One of two fails: the other is opened and the choice forgets the failed one.
  NewRequest();
  Set("QX.DBID.P", "ONE,NOSUCH");
  // The name is expanded first, inside the function, because that opens the selection; its text is
  // dropped and the count is what gets compared.
  EXPECT_EQ("1", [&] {
    Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]");
    return Expand("[QX_MACRO]QX.OPENED.DBS.COUNT[/QX_MACRO]");
  }());
  EXPECT_EQ("ONE", Var("QX.DBID.P"));
}

TEST_F(DatabaseList, WithoutAChoiceCriteriaOrTheSetDecide) {
  // Making no choice at all is not a failure: the name is empty, and there is neither an error nor
  // a message.
  EXPECT_EQ("", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  EXPECT_FALSE(session_.HasError());
  EXPECT_EQ("", Var("qx.message.p"));

  // The word occurs in TWO alone. The database found this way is also written back as the choice.
  Set("QX.AVAIL.DBS.CRITERIA", "ships");
  EXPECT_EQ("TWO database (2001-2003)", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  EXPECT_EQ("TWO", Var("QX.DBID.P"));

  // A set limited to two: no member is flagged current, so every member
  // that is not is taken.
  NewRequest();
  Set("QX.SETID.P", "PAIR(2)");
  Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]");
  EXPECT_EQ("ONE,TWO", Var("QX.DBID.P"));
  EXPECT_EQ("ONE,TWO", Expand("[QX_MACRO]QX.GET.ALL.WITH.SETID[/QX_MACRO]"));
}

// "QX.SETID.P" is put between quotes into a criteria text: a quote in it
// cannot add a criterion of its own.
TEST_F(DatabaseList, TheSetIdentifierStaysInsideItsQuotes) {
  // The second word would find ONE, TWO and LONE if it took effect, so an empty name shows that
  // the whole text was treated as one unknown set identifier.
  Set("QX.SETID.P", "NONE(2)\" SEARCH=\"cats");
  EXPECT_EQ("", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  EXPECT_EQ("", Var("QX.DBID.P"));
}

TEST_F(DatabaseList, SetMembersAreListedWithTheirNames) {
  EXPECT_EQ("ONE:First & best;TWO:TWO database (2001-2003);",
            Expand("[QX_MACRO]QX.AVAIL.DBS.INSET.FOREACH criteria=\"SETID=PAIR\" "
                   "TEXT=[QX_BLOCK][QX_MACRO]qx.avail.dbs.item.id[/QX_MACRO]:[QX_MACRO]qx.avail."
                   "dbs.item.name[/QX_MACRO];[/QX_BLOCK][/QX_MACRO]"));
}

TEST_F(DatabaseList, MembersOfOneNameAreOneItem) {
  // TWIN gets the same coverage text as ONE, and with it the same shown name.
  AddDatabase({"g-twin.qdb", Definition("TWIN", "coverage = First & best\n"), kRecords});
  Template("group.htm",
           "([QX_MACRO]qx.opened.dbs.item.id[/QX_MACRO]/[QX_MACRO]qx.opened.dbs.item.setid[/"
           "QX_MACRO])");
  Set("QX.DBID.P", "ONE,LONE,TWIN");
  // The item stands where its first member was chosen, so TWIN moves ahead of LONE. A database
  // without a set identifier uses its own identifier: LONE shows LONE, and the joined item shows
  // TWIN although ONE belongs to PAIR.
  EXPECT_EQ("(ONE,TWIN/TWIN)(LONE/LONE)",
            Expand("[QX_MACRO]QX.OPENED.DBS.FOREACH file=\"group.htm\"[/QX_MACRO]"));
}

TEST_F(DatabaseList, EveryOpenedDatabaseIsInitialisedOnce) {
  Set("QX.DBID.P", "LONE");
  ASSERT_EQ("LONE database", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
  // The session keeps the database set; the pointer is borrowed and must not be deleted here.
  core_Database* db = session_.GetDatabaseSet();
  ASSERT_NE(nullptr, db);
  core_DBListInfo* info = db->GetDatabaseInfo();
  EXPECT_STREQ("1", info->GetItem("nimbal.initialized"));
  EXPECT_STREQ("TI", info->GetItem("*URLFIELD", ""));
  EXPECT_STREQ("*A,HITS", info->GetItem("cCFG_DEFAULTSHOWFIELDS", ""));
  EXPECT_STREQ("ISO-8859-1", db->GetCurrentCharset());
  core_FieldTable table(db);
  EXPECT_GT(table.Lookup("*SEPARATE", true), 0u);
  EXPECT_EQ(1u, table.Lookup("*URLFIELD", false));
  // LONE is the one database defined with an update tag.
  EXPECT_EQ("1", Expand("[QX_MACRO]QX.DATABASE.ISUPDATE[/QX_MACRO]"));
}

// A choice's database files stay open from page to page while the pages
// use them, and are let go after a page that does not.
TEST_F(DatabaseList, TheCacheKeepsAChoiceOpenBetweenPages) {
  // Holds the address of the open engine from the page before. An equal address on the next page
  // means the files were not opened a second time.
  const void* engine = nullptr;
  for (int page = 0; page < 3; ++page) {
    NewRequest({{"QX.DBID.P", "ONE"}});
    ASSERT_EQ("First & best", Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]"));
    const void* now = session_.GetDatabaseSet()->Engine();
    if (page > 0) {
      EXPECT_EQ(engine, now) << page;
    }
    engine = now;
    // Asks the cache to drop what is unused right after a page that did use the choice; the entry
    // must survive this.
    core_DatabaseSanctuary::Sharer->RemoveUnused(false);
    EXPECT_EQ(1u, core_DatabaseSanctuary::Sharer->CountCached()) << page;
  }
  NewRequest();  // a page without the choice
  NewRequest();
  EXPECT_EQ(0u, core_DatabaseSanctuary::Sharer->CountCached());
}

TEST_F(DatabaseList, ClosingLetsTheFilesGo) {
  Set("QX.DBID.P", "ONE");
  Expand("[QX_MACRO]QX.DBNAME[/QX_MACRO]");
  // Makes sure there is something in the cache, or the zero at the end would prove nothing.
  ASSERT_EQ(1u, core_DatabaseSanctuary::Sharer->CountCached());
  // Closing produces no text, so the "0" is the count taken after it. The cache entry goes at
  // once, without waiting for another page.
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.CLOSE.DATABASES[/QX_MACRO][QX_MACRO]QX.OPENED.DBS.COUNT[/"
                        "QX_MACRO]"));
  EXPECT_EQ(0u, core_DatabaseSanctuary::Sharer->CountCached());
}

TEST_F(DatabaseList, DefaultFieldListsOfTheMembers) {
  Set("QX.DBID.P", "ONE,LONE");
  Set("qx.record.fields.default.p", "TI,AU");
  // The attributes name the variables to fill, and the macro itself produces no text. Fields
  // common to both members appear once, and "TI,AU" comes back as "AU,TI".
  EXPECT_EQ("", Expand("[QX_MACRO]QX.OPENED.DBS.DEFAULT.FIELDS SHOW=\"s\" PRINT=\"p\" "
                       "DOWNLOAD=\"d\"[/QX_MACRO]"));
  EXPECT_EQ("AU,TI", Var("s"));
  EXPECT_EQ("AU,TI", Var("d"));
}

TEST_F(DatabaseList, CMacrosReadTheListAndTheOpenedDatabase) {
  EXPECT_EQ("Hello World", Expand("[QX_MACRO]qx.hello.world.p[/QX_MACRO]"));
  EXPECT_EQ("Hello", Var("qx.hello.world"));
  // The identifiers are joined without a separator, in position order, including the heading and
  // the hidden database.
  EXPECT_EQ("HEADONETWOLONEGONE", Expand("[QX_MACRO]qx.c.dblist[/QX_MACRO]"));
  EXPECT_EQ("", Expand("[QX_MACRO]qx.c.dbname[/QX_MACRO]"));
  Set("QX.DBID.P", "TWO");
  // This name is the plain one, without the dates that the other name macro adds for TWO.
  EXPECT_EQ("TWO database", Expand("[QX_MACRO]qx.c.dbname[/QX_MACRO]"));
}

TEST_F(DatabaseList, TheLinkFileNeedsAServerConnection) {
  EXPECT_EQ("", Expand("[QX_MACRO]QX.QUADREL.LINK[/QX_MACRO]"));
}

TEST(CriteriaText, ValuesByName) {
  // Names match in either case. A quoted value may hold blanks and parentheses, and a missing end
  // quote lets it run to the end of the text. Bare words are not reported under SEARCH, and a name
  // without an equals sign has an empty value.
  const struct {
    const char* criteria;
    const char* name;
    const char* value;
  } kCases[] = {
      {"SETID=A,B", "SETID", "A,B"},
      {"setid=\"A B(2)\" SEARCH=cats", "SETID", "A B(2)"},
      {"setid=\"A B(2)\" SEARCH=cats", "search", "cats"},
      {"cats and dogs", "SEARCH", ""},
      {"SETID=\"unclosed", "SETID", "unclosed"},
      {"=x SETID", "SETID", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.value, CriteriaValue(c.criteria, c.name)) << c.criteria;
}

}  // namespace
