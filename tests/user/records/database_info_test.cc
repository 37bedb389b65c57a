// Database information: descriptions for a criteria, title screens of the
// opened selection (one per set), the title screen of one database, the
// dates covered, and texts that hold markup or macro markers.
#include <gtest/gtest.h>

#include <string>

#include "tests/user/records/RecordFixture.h"

namespace {

// Expands the description and title screen macros over three one-record databases and compares
// their exact HTML. ONE and TWO share the set PAIR while LONE has no setid, and they differ in
// which of dates, description and title text they define, so the fallbacks show too. Tests that
// work on an opened selection must set QX.DBID.P before they expand a macro.
class Information : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite(
        {{"a.qdb",
          record_test::CatalogueDefinition(
              "ONE",
              "setid = PAIR\ndates = 2001-2003\ndescription = Cats & dogs\n"
              "titlescreen = Welcome <b>in</b> [QX_MACRO]QX.EXIT.NOW[/QX_MACRO]\n"),
          "AN: A1\nTI: Cats\n\n"},
         {"b.qdb", record_test::CatalogueDefinition("TWO", "setid = PAIR\ndates = 2004-2005\n"),
          "AN: B1\nTI: Cats again\n\n"},
         {"c.qdb", record_test::CatalogueDefinition("LONE"), "AN: C1\nTI: Dogs\n\n"}},
        "");
  }
};

TEST_F(Information, DescriptionsForACriteria) {
  // The word is in the titles of ONE and TWO but not in LONE, which is therefore left out.
  std::string out = Expand("[QX_MACRO]QX.DATABASE.DESCRIPTIONS CRITERIA=\"cats\"[/QX_MACRO]");
  EXPECT_EQ(
      "<H3><A NAME=\"description\"></A>ONE catalogue (2001-2003)</H3><P>Cats &amp; dogs</P>"
      "<H3>TWO catalogue (2004-2005)</H3><P>No description available</P>",
      out);
}

TEST_F(Information, DescriptionsOfTheOpenedSelection) {
  // Output follows the order of the selection, so the anchor goes to LONE, now first.
  Set("QX.DBID.P", "LONE,ONE");
  EXPECT_EQ(
      "<H3><A NAME=\"description\"></A>LONE catalogue</H3><P>No description available</P>"
      "<H3>ONE catalogue (2001-2003)</H3><P>Cats &amp; dogs</P>",
      Expand("[QX_MACRO]QX.OPENED.DBS.DESCRIPTIONS[/QX_MACRO]"));
}

TEST_F(Information, TitleScreensOncePerSet) {
  Set("QX.DBID.P", "ONE,TWO,LONE");
  // TWO is skipped because ONE has already stood for PAIR. LONE has no title text and shows its
  // name.
  std::string out = Expand("[QX_MACRO]QX.OPENED.DBS.TITLESCREENS[/QX_MACRO]");
  EXPECT_EQ(
      "<H3>ONE catalogue (2001-2003)</H3><P>Welcome &lt;b&gt;in&lt;/b&gt; "
      "&#91;QX_MACRO]QX.EXIT.NOW&#91;/QX_MACRO]</P>"
      "<H3>LONE catalogue</H3><P>LONE catalogue</P>",
      out);
  EXPECT_EQ("2001-2003", Expand("[QX_MACRO]QX.OPENED.DBS.DATESCOVERED[/QX_MACRO]").substr(0, 9));
}

TEST_F(Information, OneTitleScreen) {
  EXPECT_EQ("TWO catalogue<BR>2004-2005",
            Expand("[QX_MACRO]QX.DB.TITLESCREEN DBID=\"TWO\"[/QX_MACRO]"));
  EXPECT_EQ("There is no Title text available for this database.",
            Expand("[QX_MACRO]QX.DB.TITLESCREEN DBID=\"NOSUCH\"[/QX_MACRO]"));
  // A list of two ids is answered like an unknown id.
  EXPECT_EQ("There is no Title text available for this database.",
            Expand("[QX_MACRO]QX.DB.TITLESCREEN DBID=\"ONE,TWO\"[/QX_MACRO]"));
}

TEST_F(Information, NoSelectionGivesNothing) {
  EXPECT_EQ("", Expand("[QX_MACRO]QX.OPENED.DBS.TITLESCREENS[/QX_MACRO]"));
  EXPECT_FALSE(session_.HasError());
}

}  // namespace
