// Record display over a set of twelve records: paging and its clamps, the
// built-in layout with each label style, per-record templates, the
// current-record macros, sorting and its refusals, the caps on counts a
// browser sends, the hotlink source, and a record holding markup and a
// macro marker.
#include <gtest/gtest.h>

#include <string>

#include "tests/user/records/RecordFixture.h"

namespace {

using record_test::RecordSite;

// Drives record display as a browser would: each test sets session variables, expands a macro,
// then checks the text returned or the variables left behind. Unsorted sets come newest first, so
// position n holds "Cats book" 13 - n: position 2 is book 11. TestSource keeps its search for the
// rest of the request, so the search text must be set before the first macro runs. Tests needing a
// second starting state call NewRequest and then set the selection, source and search again.
std::string Count(RecordSite*, const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return std::to_string(n);
}

class Records : public RecordSite {
 protected:
  std::string Number() { return Var("QX.RECORD.NUMBER.P"); }
  std::string Last() { return Var("qx.record.lastshown.p"); }
  // One page with `action`: the navigation the initialisation makes.
  void Navigate(const char* action) {
    // The action has to be in place before the macro runs, as do the number, last shown and page
    // size it works from.
    Set("ACTION", action);
    Expand("[QX_MACRO]QX.RECORD.INITIALIZE[/QX_MACRO]");
  }
};

TEST_F(Records, CountAndFirstPage) {
  EXPECT_EQ("12", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
  EXPECT_EQ("12", Var("qx.record.hits.p"));
  // No page size has been set, so this shows the default of five records.
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_EQ("5", Count(this, page, "<hr><b>Record "));
  EXPECT_NE(std::string::npos,
            page.find("<hr><b>Record 1 of 12 in CATS catalogue</b><dl compact>\n"))
      << page;
  EXPECT_EQ("1", Number());
  EXPECT_EQ("5", Last());
}

// One row of the paging table: the state a browser sends back, and the first and last record
// expected afterwards. The values are text because session variables are.
struct Step {
  const char* action;
  const char* number;  // before
  const char* last;    // before
  const char* howmany;
  const char* wantNumber;
  const char* wantLast;
};

TEST_F(Records, PagingMovesAndClamps) {
  // Both ends are clamped. From a page of 6 to 10, the next would run 11 to 15 but ends at 12.
  // Five back from 3 would be -2, so the page starts at 1 and is still a full five, ending at 5.
  // RECORD.AGAIN keeps the start: 7 with five a page ends at 11.
  const Step steps[] = {
      {"RECORD.NEXT", "1", "5", "5", "6", "10"},
      {"RECORD.NEXT", "6", "10", "5", "11", "12"},
      // Past the end: clamped to the last record, one on the page.
      {"RECORD.NEXT", "11", "15", "5", "12", "12"},
      {"RECORD.PREVIOUS", "3", "7", "5", "1", "5"},
      {"RECORD.PREVIOUS", "11", "12", "5", "6", "10"},
      {"RECORD.FIRST", "11", "12", "5", "1", "5"},
      {"RECORD.AGAIN", "7", "11", "5", "7", "11"},
  };
  for (const Step& s : steps) {
    // A fresh request per row, so that the numbers left by one row can't feed the next.
    NewRequest();
    Show("cats");
    Set("QX.RECORD.NUMBER.P", s.number);
    Set("qx.record.lastshown.p", s.last);
    Set("QX.RECORD.HOWMANY.P", s.howmany);
    Navigate(s.action);
    EXPECT_EQ(s.wantNumber, Number()) << s.action << " from " << s.number;
    EXPECT_EQ(s.wantLast, Last()) << s.action << " from " << s.number;
  }
}

TEST_F(Records, AnEmptySetShowsNothing) {
  // This replaces the search text that SetUp stored. It works because no macro has run yet and the
  // source has not built its search.
  Show("nosuchword");
  Navigate("RECORD.NEXT");
  // With no records the first and last numbers are both 0, rather than being clamped up to 1.
  EXPECT_EQ("0", Number());
  EXPECT_EQ("0", Last());
  EXPECT_EQ("", Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]"));
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
}

TEST_F(Records, NoSourceShowsNothing) {
  // TestSource returns null for this name. A missing source has to look like an empty set: a count
  // of 0 and no text.
  Set("QX.RECORD.SOURCE.P", "_NOBODY");
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
  EXPECT_EQ("", Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]"));
}

TEST_F(Records, NumberZeroDoesNotWrap) {
  // Record numbers start at 1, so 0 lies before the first record. The page is expected to start at
  // record 1.
  Set("QX.RECORD.NUMBER.P", "0");
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos, page.find("Record 1 of 12")) << page.substr(0, 200);
}

TEST_F(Records, RecordsPerPageAreCapped) {
  Set("QX.RECORD.HOWMANY.P", "100000");
  // The cap of 7 differs from both the default page of 5 and the full set of 12, so a result of 7
  // can come from neither of them. The cap shows in the variable's own macro as well as in the
  // page.
  Set("www.record.howmany.max", "7");
  EXPECT_EQ("7", Expand("[QX_MACRO]QX.RECORD.HOWMANY.P[/QX_MACRO]"));
  EXPECT_EQ("7", Count(this, Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]"), "<hr><b>Record "));
}

TEST_F(Records, LabelStyles) {
  Set("QX.RECORD.FIELDS.P", "TI|PY");
  // One record a page leaves position 1, which is book 12.
  Set("QX.RECORD.HOWMANY.P", "1");
  struct {
    const char* style;
    const char* title;
  } cases[] = {
      {"SHORT", "<font size=-1>TI:  </font>"},
      {"LONG", "<font size=-1>Title:  </font>"},
      {"BOTH", "<font size=-1>TI Title:  </font>"},
      {"odd", "<font size=-1>TI:  </font>"},
  };
  // An unknown style such as "odd" gives the same labels as SHORT.
  for (const auto& c : cases) {
    Set("qx.record.labels.p", c.style);
    std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
    EXPECT_NE(std::string::npos, page.find(std::string(c.title) + "<b>Cats</b> book 12<br>\n"))
        << c.style << "\n"
        << page;
    // AB is not in the field list, so neither its label nor its text may show.
    EXPECT_EQ(std::string::npos, page.find("AB")) << page;
    // The reset stands at the end of the loop body so that the NONE check after the loop also
    // starts from a new request with the same fields.
    NewRequest();
    Show("cats");
    Set("QX.RECORD.FIELDS.P", "TI|PY");
    Set("QX.RECORD.HOWMANY.P", "1");
  }
  Set("qx.record.labels.p", "NONE");
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, page.find("<font")) << page;
}

TEST_F(Records, HighlightsTheSearchedWord) {
  Set("QX.RECORD.HOWMANY.P", "1");
  Set("QX.RECORD.FIELDS.P", "TI");
  // The search was for "cats" in lower case. The match ignores case, and the bold text keeps the
  // capital of the record.
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos, page.find("<b>Cats</b> book 12")) << page;
}

TEST_F(Records, AnInvalidFieldListFallsBackToTheDefault) {
  // A list without a known field must not give an empty record: the default fields are shown, TI
  // and AB among them.
  Set("QX.RECORD.FIELDS.P", "NOSUCH");
  Set("QX.RECORD.HOWMANY.P", "1");
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos, page.find("TI:  ")) << page;
  EXPECT_NE(std::string::npos, page.find("AB:  ")) << page;
}

TEST_F(Records, PerRecordTemplates) {
  // The template is expanded once for each record on the page, with qx.currentrecord holding that
  // record's position in the set.
  Template("brief.htm",
           "<li>[QX_MACRO]qx.currentrecord[/QX_MACRO]: "
           "[QX_MACRO]QX.CURRENTRECORD.FIELD FIELD=\"TI\"[/QX_MACRO] "
           "([QX_MACRO]QX.CURRENTRECORD.DBID[/QX_MACRO])</li>");
  // Starting at 11 leaves two records on the page, positions 11 and 12, which are books 2 and 1.
  // The outputs are joined with nothing between them.
  Set("QX.RECORD.NUMBER.P", "11");
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT FILENAME=\"brief.htm\"[/QX_MACRO]");
  EXPECT_EQ("<li>11: <b>Cats</b> book 2 (CATS)</li><li>12: <b>Cats</b> book 1 (CATS)</li>", page);
  // A missing template gives this text in the page and leaves no session error.
  EXPECT_EQ("no error form form to include",
            Expand("[QX_MACRO]QX.RECORD.TEXT FILENAME=\"missing.htm\"[/QX_MACRO]"));
  EXPECT_FALSE(session_.HasError());
}

TEST_F(Records, CurrentRecordMacros) {
  // Position 2 in the set is book 11, and the macros below all read that record.
  Set("qx.currentrecord", "2");
  // The catalogue defines no setid, and the database id is given in its place.
  EXPECT_EQ("CATS", Expand("[QX_MACRO]QX.CURRENTRECORD.SETID[/QX_MACRO]"));
  EXPECT_EQ("CATS catalogue (2001-2012)", Expand("[QX_MACRO]QX.CURRENTRECORD.DBNAME[/QX_MACRO]"));
  // PLAINTEXT leaves out the bold of the searched word, which the link text further down keeps.
  EXPECT_EQ("Cats book 11", Expand("[QX_MACRO]QX.CURRENTRECORD.PLAINTEXT FIELD=\"TI\"[/QX_MACRO]"));
  EXPECT_EQ("Cats%20book%2011",
            Expand("[QX_MACRO]QX.CURRENTRECORD.PLAINTEXT FIELD=\"TI\" ENCODE=\"YES\"[/QX_MACRO]"));
  // J holds the record's number in the database, 11, and not its position in the set, 2. The
  // address therefore stays usable under another search.
  EXPECT_EQ("I(CATS)J(11)", Expand("[QX_MACRO]QX.MAKEQXURL[/QX_MACRO]"));
  EXPECT_EQ("TI:", Expand("[QX_MACRO]QX.RecordFieldLabel FIELD=\"TI\"[/QX_MACRO]"));
  Set("qx.record.labels.p", "BOTH");
  // TRAILER replaces the colon that otherwise ends a label.
  EXPECT_EQ("TI Title -",
            Expand("[QX_MACRO]QX.RecordFieldLabel FIELD=\"TI\" TRAILER=\" -\"[/QX_MACRO]"));
  EXPECT_EQ("\r\n", Expand("[QX_MACRO]QX.DOSNEWLINE[/QX_MACRO]"));
  // A local database is not charged.
  EXPECT_EQ("0.00", Expand("[QX_MACRO]QX.CURRENTRECORD.ABSTRACT.COST[/QX_MACRO]"));
  // The link switches the record source to _HOTLINK, so the page it opens finds the record by its
  // address and needs no search. Its ampersands are written as entities because it stands in an
  // attribute.
  std::string link =
      Expand("[QX_MACRO]QX.CURRENTRECORD.URL FIELD=\"TI\" SHOWTEMPLATE=\"record.htm\"[/QX_MACRO]");
  EXPECT_NE(std::string::npos, link.find("qx.nextform=record.htm")) << link;
  EXPECT_NE(std::string::npos, link.find("qx.url.p=I(CATS)J(11)&amp;qx.record.source.p=_HOTLINK"))
      << link;
  EXPECT_NE(std::string::npos, link.find("><b>Cats</b> book 11</A>")) << link;
  // One past the twelve records: the macro gives nothing.
  Set("qx.currentrecord", "13");
  EXPECT_EQ("", Expand("[QX_MACRO]QX.CURRENTRECORD.DBID[/QX_MACRO]"));
}

TEST_F(Records, ShortSourceParts) {
  // The source text splits at a full stop followed by a blank, so the parts are "Journal of Cats",
  // "12(3)" and "p. 5-9".
  Set("so", "Journal of Cats. 12(3). p. 5-9");
  struct {
    const char* position;
    const char* rest;
    const char* want;
  } cases[] = {
      {"FIRST", "YES", "Journal of Cats"}, {"END", "YES", "12(3). p. 5-9"},
      {"SECOND", "NO", "12(3)"},           {"SECOND", "YES", "12(3). p. 5-9"},
      {"THIRD", "YES", "p. 5-9"},
  };
  // TEXT names the session variable that holds the text. REST="YES" adds everything after the
  // chosen part: SECOND gives "12(3)" without it and "12(3). p. 5-9" with it. FIRST gives the
  // first part alone even with REST="YES", and END gives all that follows the first part.
  for (const auto& c : cases) {
    std::string call = std::string("[QX_MACRO]QX.CURRENTRECORD.SHORT.SO TEXT=so POSITION=\"") +
                       c.position + "\" REST=\"" + c.rest + "\"[/QX_MACRO]";
    EXPECT_EQ(c.want, Expand(call)) << c.position;
  }
}

TEST_F(Records, CurrentRecordTextInTheBuiltInLayout) {
  Set("qx.currentrecord", "3");
  // The list is separated by a comma here and by a bar in other tests; both forms are accepted.
  Set("QX.RECORD.FIELDS.P", "TI,PY");
  EXPECT_EQ(
      "<font size=-1>TI:  </font><b>Cats</b> book 10<br>\n<font size=-1>PY:  </font>2010<br>\n",
      Expand("[QX_MACRO]QX.CURRENTRECORD.TEXT[/QX_MACRO]"));
  // RAW drops the markup and ends lines with a carriage return and line feed. With the browser
  // variable set to IE6, as below, a line feed alone is used.
  EXPECT_EQ("TI:  Cats book 10\r\nPY:  2010\r\n",
            Expand("[QX_MACRO]QX.CURRENTRECORD.TEXT RAW=\"YES\"[/QX_MACRO]"));
  Set("qx.browser.p", "IE6");
  EXPECT_EQ("TI:  Cats book 10\nPY:  2010\n",
            Expand("[QX_MACRO]QX.CURRENTRECORD.TEXT RAW=\"YES\"[/QX_MACRO]"));
}

// A full text past the text limit ends with the button for the next
// section; the next request starts at the stored field.
class LongText : public SiteFixture {
 protected:
  void SetUp() override {
    record_test::RegisterTestSource();
    std::string big(140000, 'x');
    // A blank at every 81st character makes words of 80, so the text has places where it can be
    // broken.
    for (std::size_t i = 80; i < big.size(); i += 81) big[i] = ' ';
    // T1 alone is 140000 characters. T2 follows it in the field list, so its text "the end" shows
    // whether output went on past the limit.
    MakeSite({{"ft.qdb",
               "[database]\nid = FT\nname = Texts\n"
               "[field TI]\nlong = Title\nflags = all searchable showable\n"
               "[field T1]\nlong = Text one\nflags = all showable fulltext\n"
               "[field T2]\nlong = Text two\nflags = all showable fulltext\n"
               "[field AN]\nlong = Accession Number\nflags = searchable showable\n",
               "AN: F1\nTI: Long text\nT1: " + big + "\nT2: the end\n\n"}},
             "");
    Set("QX.DBID.P", "FT");
    Set("QX.RECORD.SOURCE.P", "_TESTSET");
    Set("test.search", "long");
    // The name set here comes back as the first word of the button's value.
    Set("qx.thisform", "record.htm");
    Set("QX.RECORD.FIELDS.P", "TI,T1,T2");
  }
};

TEST_F(LongText, APastTheLimitFullTextEndsWithTheNextSectionButton) {
  std::string page = Expand("[QX_MACRO]QX.CURRENTRECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos,
            page.find("<INPUT TYPE=\"HIDDEN\" NAME=\"QX.NEXTSECTION\" VALUE=\"1\">\n"))
      << page.substr(0, 400);
  EXPECT_NE(std::string::npos,
            page.find("<INPUT TYPE=\"HIDDEN\" NAME=\"Next Section\" VALUE=\"record.htm "
                      "action='record.next_section'\">\n"));
  EXPECT_NE(std::string::npos, page.find("<HR>To see more text for this document press "));
  // T2 must be held back once T1 has passed the limit.
  EXPECT_EQ(std::string::npos, page.find("the end"));
  EXPECT_EQ("1", Var("qx.maxtextexceeded"));
  EXPECT_EQ("1", Var("QX.RECORD.NUMBER.P"));
  // The next section: the same record from the stored field on.
  NewRequest({{"QX.DBID.P", "FT"},
              {"QX.RECORD.SOURCE.P", "_TESTSET"},
              {"test.search", "long"},
              {"QX.RECORD.NUMBER.P", "1"},
              {"qx.nextsection", "2"},
              {"ACTION", "RECORD.NEXT_SECTION"},
              {"QX.RECORD.FIELDS.P", "TI,T1,T2"}});
  // Initialisation comes first in the same expansion, because it handles the action and the
  // section number before the record text is written. Section 2 leaves out the title and reaches
  // T2.
  std::string next =
      Expand("[QX_MACRO]QX.RECORD.INITIALIZE[/QX_MACRO][QX_MACRO]QX.CURRENTRECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos, next.find("the end")) << next;
  EXPECT_EQ(std::string::npos, next.find("Long text")) << next;
  // Moving to the next section is not paging: the record number stays at 1.
  EXPECT_EQ("1", Var("QX.RECORD.NUMBER.P"));
}

// ---- sorting ----

class Sorting : public RecordSite {
 protected:
  // Gives the display order as one string of years. Twelve a page puts the whole set on one page,
  // and the blank that ends the template is why each expected string ends in a blank. Sort
  // variables must be set before the call, and the sort message is read after it.
  std::string Years() {
    Template("py.htm", "[QX_MACRO]QX.CURRENTRECORD.PLAINTEXT FIELD=\"PY\"[/QX_MACRO] ");
    Set("QX.RECORD.HOWMANY.P", "12");
    return Expand("[QX_MACRO]QX.RECORD.TEXT FILENAME=\"py.htm\"[/QX_MACRO]");
  }
};

TEST_F(Sorting, UpAndDownByYear) {
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY");
  // Ascending is the reverse of the unsorted order, so this string proves that a sort took place.
  EXPECT_EQ("2001 2002 2003 2004 2005 2006 2007 2008 2009 2010 2011 2012 ", Years());
  EXPECT_EQ("sorted by PY", Var("qx.sort.info.p"));
  NewRequest();
  Show("cats");
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY");
  Set("qx.record.sortrecords.order.p", "descending");
  Set("qx.record.labels.p", "BOTH");
  // Descending by year equals the unsorted order, so here it is the message checked next that
  // shows the sort was made. Its wording follows the label style.
  EXPECT_EQ("2012 2011 2010 2009 2008 2007 2006 2005 2004 2003 2002 2001 ", Years());
  EXPECT_EQ("sorted by PY - Publication Year", Var("qx.sort.info.p"));
}

TEST_F(Sorting, AFieldOfTheSortListsKeepsItsOwnDirectionUnlessTheOrderIsSet) {
  Set("qx.record.sortrecords.p", "sort");
  // The letter after the comma is the field's own direction, ascending here.
  Set("qx.record.sortfields.p", "PY,a");
  EXPECT_EQ("2001 2002 2003 2004 2005 2006 2007 2008 2009 2010 2011 2012 ", Years());
  NewRequest();
  Show("cats");
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY,a");
  // An order set for the whole request overrides that letter, and it is accepted in upper case as
  // well as in lower case. The message names the field without the letter.
  Set("qx.record.sortrecords.order.p", "DESCENDING");
  EXPECT_EQ("2012 2011 2010 2009 2008 2007 2006 2005 2004 2003 2002 2001 ", Years());
  EXPECT_EQ("sorted by PY", Var("qx.sort.info.p"));
}

// A refused sort still shows the records, in unsorted order. The request word must be exactly
// "sort"; "Sort" or nothing is no request at all and leaves no message. The limit is the first
// size refused, so twelve records fail at 12 and pass at 13, and a limit of 0 refuses them too
// instead of meaning no limit.
TEST_F(Sorting, Refusals) {
  const std::string unsorted = "2012 2011 2010 2009 2008 2007 2006 2005 2004 2003 2002 2001 ";
  struct {
    const char* request;
    const char* field;
    const char* limit;
    const char* info;
  } cases[] = {
      {"Sort", "PY", "", ""},
      {"", "PY", "", ""},
      {"sort", "", "", "(invalid sort field)"},
      {"sort", "PY;TI", "", "(invalid sort field)"},
      {"sort", "PY,x", "", "(invalid sort field)"},
      {"sort", "PY", "12", "(too many to sort)"},
      {"sort", "PY", "0", "(too many to sort)"},
  };
  for (const auto& c : cases) {
    NewRequest();
    Show("cats");
    Set("qx.record.sortrecords.p", c.request);
    Set("qx.record.sortfields.p", c.field);
    // An empty entry leaves the variable unset, so the default limit applies.
    if (*c.limit) Set("qx.record.sortlimit.p", c.limit);
    EXPECT_EQ(unsorted, Years()) << c.request << "/" << c.field << "/" << c.limit;
    EXPECT_EQ(c.info, Var("qx.sort.info.p")) << c.request << "/" << c.field << "/" << c.limit;
  }
  // One under the limit sorts.
  NewRequest();
  Show("cats");
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY");
  Set("qx.record.sortlimit.p", "13");
  EXPECT_NE(unsorted, Years());
}

TEST_F(Sorting, TheSortLimitIsCappedBySetting) {
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY");
  Set("qx.record.sortlimit.p", "99999999");
  // The requested 99999999 is cut down to the setting, and twelve records are more than 11.
  Set("www.record.sortlimit.max", "11");
  Years();
  EXPECT_EQ("(too many to sort)", Var("qx.sort.info.p"));
  NewRequest();
  Show("cats");
  Set("qx.record.sortrecords.p", "sort");
  Set("qx.record.sortfields.p", "PY");
  Set("qx.record.sortlimit.p", "99999999");
  // The setting is the largest set that may be sorted, so 12 admits twelve records, while a
  // requested limit of 12 refuses them.
  Set("www.record.sortlimit.max", "12");
  Years();
  EXPECT_EQ("sorted by PY", Var("qx.sort.info.p"));
}

// ---- the hotlink source ----

TEST_F(Records, MarkedRecordsThroughTheHotlinkSource) {
  Set("QX.RECORD.SOURCE.P", "_HOTLINK");
  // Addresses may be separated by commas or bars. They are marked in the order 3, 1, 2 but shown
  // as C1, C2, C3.
  Set("qx.url.p", "I(CATS)J(3),I(CATS)J(1)|I(CATS)J(2)");
  Template("t.htm", "[QX_MACRO]QX.CURRENTRECORD.PLAINTEXT FIELD=\"AN\"[/QX_MACRO] ");
  EXPECT_EQ("3", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
  EXPECT_EQ("C1 C2 C3 ", Expand("[QX_MACRO]QX.RECORD.TEXT FILENAME=\"t.htm\"[/QX_MACRO]"));
  EXPECT_EQ("3", Var("qx.record.marked.count.p"));
  EXPECT_EQ("CATS", Var("qx.dbid.p"));
}

TEST_F(Records, TheNumberOfMarkedRecordsIsCapped) {
  Set("QX.RECORD.SOURCE.P", "_HOTLINK");
  std::string many;
  // Fifty addresses that go round the twelve records, with a comma left at the end.
  for (int i = 0; i < 50; ++i) many += "I(CATS)J(" + std::to_string(1 + i % 12) + "),";
  Set("qx.url.p", many.c_str());
  Set("www.record.marked.max", "4");
  EXPECT_EQ("4", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
  // Going over the cap gives a warning and the first four records, not an empty set.
  EXPECT_EQ("Only the first marked records are shown.", std::string(session_.GetWarning()));
}

TEST_F(Records, ABrokenHotlinkGivesNoRecordsAtAll) {
  Set("QX.RECORD.SOURCE.P", "_HOTLINK");
  // Record 999 does not exist, and that one address also takes the valid record 1 with it.
  Set("qx.url.p", "I(CATS)J(1),I(CATS)J(999)");
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
  Set("qx.url.p", "not a url");
  EXPECT_EQ("0", Expand("[QX_MACRO]QX.RECORD.COUNTS[/QX_MACRO]"));
}

TEST_F(Records, UnmarkingMovesTheNextPageBack) {
  Set("QX.RECORD.SOURCE.P", "_HOTLINK");
  Set("qx.url.p", "I(CATS)J(1),I(CATS)J(2),I(CATS)J(3)");
  // The stored count is from the previous page. The list now holds three addresses, so one record
  // has been unmarked since, and initialisation must bring both the count and the position into
  // line.
  Set("qx.record.marked.count.p", "4");
  Set("QX.RECORD.NUMBER.P", "5");
  Set("qx.record.lastshown.p", "5");
  Set("QX.RECORD.HOWMANY.P", "1");
  Set("ACTION", "RECORD.NEXT");
  Expand("[QX_MACRO]QX.RECORD.INITIALIZE[/QX_MACRO]");
  EXPECT_EQ("3", Var("qx.record.marked.count.p"));
  EXPECT_EQ("3", Var("QX.RECORD.NUMBER.P"));  // 4, clamped to the three marked
}

// ---- data is data ----

class Hostile : public SiteFixture {
 protected:
  void SetUp() override {
    record_test::RegisterTestSource();
    // The title holds a tag and a macro marker, the author begins with a quote that would close an
    // attribute, and the abstract has a script address and a web address running into a quote.
    MakeSite({{"bad.qdb", record_test::CatalogueDefinition("BAD"),
               "AN: X1\nTI: <script>alert(1)</script> [QX_MACRO]QX.EXIT.NOW[/QX_MACRO]\n"
               "AU: \"><img src=x onerror=alert(2)>\nPY: 2001\n"
               "AB: see javascript:alert(3) and http://x.org/\"onmouseover=\"alert(4)\n\n"}},
             "");
    Set("QX.DBID.P", "BAD");
    Set("QX.RECORD.SOURCE.P", "_TESTSET");
    // Searching by year keeps highlighting out of the other fields, so no bold tag can split the
    // strings looked for below.
    Set("test.search", "2001 in PY");
  }
};

TEST_F(Hostile, MarkupAndMacroMarkersInRecordsShowAsText) {
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, page.find("<script>")) << page;
  EXPECT_EQ(std::string::npos, page.find("<img")) << page;
  // The opening bracket becomes an entity, so the marker can be read but is not taken for a macro
  // when the page is expanded.
  EXPECT_EQ(std::string::npos, page.find("[QX_MACRO]")) << page;
  EXPECT_EQ(std::string::npos, page.find("HREF=\"javascript")) << page;
  // The quote after the web address must be an entity, or it would end the HREF and start a new
  // attribute.
  EXPECT_EQ(std::string::npos, page.find("\"onmouseover")) << page;
  EXPECT_NE(std::string::npos, page.find("&lt;script&gt;alert(1)&lt;/script&gt;")) << page;
  EXPECT_NE(std::string::npos, page.find("&#91;QX_MACRO]QX.EXIT.NOW")) << page;
  // The author is a hotlink: its prompt is escaped too.
  EXPECT_NE(std::string::npos, page.find("&quot;&gt;&lt;img src=x")) << page;
  // The same data through the field, plain text and source-part macros, which have their own ways
  // of writing text.
  Template("t.htm",
           "[QX_MACRO]QX.CURRENTRECORD.FIELD FIELD=\"TI\"[/QX_MACRO]|"
           "[QX_MACRO]QX.CURRENTRECORD.PLAINTEXT FIELD=\"AU\"[/QX_MACRO]|"
           "[QX_MACRO]QX.CURRENTRECORD.SHORT.SO FIELD=\"AU\" DELIM=\"=\"[/QX_MACRO]");
  std::string t = Expand("[QX_MACRO]QX.RECORD.TEXT FILENAME=\"t.htm\"[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, t.find("<script>")) << t;
}

TEST_F(Hostile, HoldingsLinksMustBePlainUrls) {
  Set("qx.holdings.search.term", "x");
  Set("qx.holdings.requires.text.p", "0");
  Set("qx.holdings.link.graphic.p", "h.gif");
  Set("qx.holdings.link.url.p", "javascript:alert(1)");
  // "hwin" is the link's target window, so its absence means that no holdings link was written.
  EXPECT_EQ(std::string::npos, Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]").find("hwin"));
  NewRequest();
  Set("QX.DBID.P", "BAD");
  Set("QX.RECORD.SOURCE.P", "_TESTSET");
  Set("test.search", "2001 in PY");
  Set("qx.holdings.search.term", "x");
  Set("qx.holdings.requires.text.p", "0");
  Set("qx.holdings.link.graphic.p", "h.gif");
  // The settings match the first request except for the address, so the address alone decides
  // whether the link appears.
  Set("qx.holdings.link.url.p", "https://opac.example.org/?q=1&r=2");
  std::string page = Expand("[QX_MACRO]QX.RECORD.TEXT[/QX_MACRO]");
  EXPECT_NE(std::string::npos,
            page.find("<a href=\"https://opac.example.org/?q=1&amp;r=2\" target=\"hwin\""))
      << page;
}

}  // namespace
