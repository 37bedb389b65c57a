// The guide macros: the table of contents with its links, one topic, and
// the name of the database whose guide is shown.
#include "qdb/engine/Guide.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qdb/engine/Database.h"
#include "tests/user/SiteFixture.h"

namespace {

// Checks the macros that show a database's guide: its table of contents, a single topic and the
// database's name. SetUp builds three databases and LoadGuide parses guide text and stores the
// topics in two of them. Each test then picks a database set, and if needed one member for the
// guide, through Request and expands a macro. Link builds the expected anchor from the same
// request variables, so it has to be called after Request.
class Guides : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite({{"a.qdb", "[database]\nid = A\nname = Alpha\ndates = 1990-1999\n", ""},
              {"b.qdb", "[database]\nid = B\nname = Beta\ncoverage = Beta (all of it)\n", ""},
              {"c.qdb", "[database]\nid = C\nname = Gamma\n", ""}},
             "");
    // Topics are numbered by their place in this text, from 1: TI Title, Fields, AU Author,
    // Searching, Hidden. The tests use these numbers, so inserting or moving a topic changes the
    // expected links.
    LoadGuide("a.qdb",
              "@@ 8 TI Title\nWords of the title.\n@@ 6 Fields\nThe fields.\n@@ 8 AU Author\n"
              "Names.\n@@ 1 Searching <fast>\nType & press Search.\n@@ 3 Hidden\nNot listed.\n");
    LoadGuide("b.qdb", "@@ 3 Only\nNone of the listed kinds.\n");
  }
  // The helper returns void because ASSERT_TRUE needs that; a failed step leaves the helper at
  // once, before a later step could use an unopened database.
  void LoadGuide(const std::string& file, const std::string& text) {
    std::vector<qdb::GuideTopic> topics;
    ASSERT_TRUE(qdb::ParseGuide(text, "guide", &topics).ok());
    std::unique_ptr<qdb::Database> db;
    ASSERT_TRUE(qdb::Database::Open(dir_ / ("db/" + file), false, &db).ok());
    ASSERT_TRUE(qdb::LoadGuide(*db, topics).ok());
  }
  void Request(const char* ids, const char* guide = "") {
    NewRequest();
    Set("QX.DBID.P", ids);
    Set("QX.GUIDE.DBID.P", guide);
    Set("qx.usernumber.p", "5");
  }
  std::string Link(int n, const char* guide = "") {
    // The user number is written out here and must match the one Request sets.
    return std::string("<A HREF=\"?qx.usernumber.p=5&url=yes&qx.nextform=dbutext.htm&qx.dbid.p=") +
           Var("QX.DBID.P") + "&qx.guide.topic=" + std::to_string(n) + "&qx.guide.dbid.p=" + guide +
           "\" TARGET=\"text\">";
  }
};

TEST_F(Guides, TheTableOfContentsListsLinkedTopicsAndTheFieldTopicsBelowTheFieldList) {
  Request("A");
  std::string row = "<tr><td valign=top>*</td><td>";
  // Both field topics go into a nested table below "Fields", although TI Title precedes it in the
  // guide. They keep their numbers 1 and 3, and "Fields" itself has no link.
  std::string fields =
      row + Link(1) + "TI Title</A></td></tr>\n" + row + Link(3) + "AU Author</A></td></tr>\n";
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOC BULLET=\"*\"[/QX_MACRO]"),
            "<table cellpadding=0 cellspacing=0>" + row + "Fields</td></tr>\n" +
                "<td></td><td><table cellpadding=0 cellspacing=0>" + fields + "</table></td>" +
                row + Link(4) + "Searching &lt;fast&gt;</A></td></tr>\n</table>");
}

TEST_F(Guides, WithoutListedTopicsTheGuideSaysSo) {
  // B has a guide whose only topic is of an unlisted kind, while C has no guide. The contents read
  // the same for both, but B's topic can still be opened by number.
  for (const char* id : {"B", "C"}) {
    Request(id);
    EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOC[/QX_MACRO]"),
              "There is no on-line guide available for this database.")
        << id;
    EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOPIC TOPIC=\"1\"[/QX_MACRO]"),
              id[0] == 'B' ? "<p>\nNone of the listed kinds.\n</p><br>\n" : "");
  }
  // With no database chosen, both macros print nothing, not even the message.
  NewRequest();
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOC[/QX_MACRO][QX_MACRO]QX.GUIDE.DBNAME[/QX_MACRO]"), "");
}

TEST_F(Guides, ATopicByNumberOrTheFieldListByType) {
  Request("A");
  struct Case {
    const char* attributes;
    const char* out;
  } cases[] = {
      {"TOPIC=\"4\"", "<p>\nType &amp; press Search.\n</p><br>\n"},
      {"TOPIC=\"0\" TYPE=\"fieldlist\"", "<p>\nThe fields.\n</p><br>\n"},
      {"TYPE=\"FIELD\"", ""},
      {"TOPIC=\"99\"", ""},
      {"TOPIC=\"-1\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(std::string("[QX_MACRO]QX.GUIDE.TOPIC ") + c.attributes + "[/QX_MACRO]"),
              c.out)
        << c.attributes;
  }
  // A topic page passes the request's topic number on.
  Set("qx.guide.topic", "2");
  // Without quotes TOPIC names a variable, so its value 2 selects "Fields".
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOPIC TOPIC=qx.guide.topic[/QX_MACRO]"),
            "<p>\nThe fields.\n</p><br>\n");
}

TEST_F(Guides, TheGuideDatabaseIsTheChosenMemberElseTheSet) {
  Request("C,A", "A");
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.DBNAME[/QX_MACRO]"), "Alpha (1990-1999)");
  std::string toc = Expand("[QX_MACRO]QX.GUIDE.TOC[/QX_MACRO]");
  EXPECT_NE(toc.find("&qx.guide.dbid.p=A\""), std::string::npos) << toc;
  // The fallback is the first member, C, which has no guide; A's guide is not tried, hence the
  // message.
  Request("C,A", "NOSUCH");  // the set's guide: its first member's
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.TOC[/QX_MACRO]"),
            "There is no on-line guide available for this database.");
  // B has a coverage text, which is shown in place of the name.
  Request("B");
  EXPECT_EQ(Expand("[QX_MACRO]QX.GUIDE.DBNAME[/QX_MACRO]"), "Beta (all of it)");
  // The chosen member's id is encoded in the topic links.
  Request("A", "A&x=<");
  EXPECT_NE(Expand("[QX_MACRO]QX.GUIDE.TOC[/QX_MACRO]").find("&qx.guide.dbid.p=A%26x=%3C\""),
            std::string::npos);
}

TEST_F(Guides, ABulletFromAVariableIsShownAsText) {
  Request("A");
  // A variable's value is escaped, while the literal block further down, written in the template
  // itself, keeps its markup.
  Set("b", "<img src=x onerror=alert(1)>");
  std::string toc = Expand("[QX_MACRO]QX.GUIDE.TOC BULLET=b[/QX_MACRO]");
  EXPECT_EQ(toc.find("<img"), std::string::npos);
  EXPECT_NE(toc.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << toc;
  EXPECT_NE(Expand("[QX_MACRO]QX.GUIDE.TOC BULLET=[QX_BLOCK]<b>[/QX_BLOCK][/QX_MACRO]")
                .find("<td valign=top><b></td>"),
            std::string::npos);
}

}  // namespace
