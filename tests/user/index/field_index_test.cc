// The field-specific index macros: the window on an index and its paging,
// the search made from chosen terms, the words copied into a variable, and
// the index as a nested list of links.
#include <gtest/gtest.h>

#include <string>

#include "tests/user/SiteFixture.h"

namespace {

// Runs the field index macros over two small databases and checks both the HTML they print and the
// variables they leave behind. A test opens a request with Request, sets the QX.FSI variables that
// place and size the window, then expands a macro through List, Paged or Expand. The top term,
// bottom term and size of the window are the state that links one request to the next: Request
// carries them over, and paging moves from them. The expected strings are worked out from
// kMusicRecords, so a change to a record or a field flag there shifts windows, counts and links in
// the tests below.
const char* kMusic =
    "[database]\nid = MUS\nname = Music\n"
    "[field TI]\nlong = Title\nflags = all searchable showable focus\n"
    "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable browse\n"
    "[field NT]\nlong = Note\nflags = all searchable showable\n";

// Authors in index order: Bach, Puccini, Rossini, Verdi (two records), Wagner.
const char* kMusicRecords =
    "TI: Mass in B minor\nAU: Bach, Johann\nNT: sacred-music\n\n"
    "TI: Tosca\nAU: Puccini, Giacomo\nNT: verismo\n\n"
    "TI: The barber of Seville\nAU: Rossini, Gioachino\n\n"
    "TI: Aida\nAU: Verdi, Giuseppe, 1813-1901\nNT: grand-opera\n\n"
    "TI: La traviata <live>\nAU: Verdi, Giuseppe, 1813-1901\n\n"
    "TI: Parsifal\nAU: Wagner, Richard\nNT: music-drama\n\n";

class FieldIndex : public SiteFixture {
 protected:
  // ODD holds the two headings that MUS lacks, one starting with "@" and one containing markup.
  // The page list.htm is nothing but the list macro, so the body that Paged returns is exactly the
  // macro's output.
  void SetUp() override {
    MakeSite({{"mus.qdb", kMusic, kMusicRecords},
              {"odd.qdb",
               "[database]\nid = ODD\n[field AU]\nindex = 3\nflags = all searchable showable\n",
               "AU: @Abel, Ann\n\nAU: <b>Bold</b>\n\n"}},
             "");
    Template("list.htm", "[QX_MACRO]QX.FSI.LIST[/QX_MACRO]");
  }
  // A new request over MUS with the window's persistent variables kept.
  void Request(const char* db = "MUS") {
    std::vector<std::pair<std::string, std::string>> keep;
    // These values are read before NewRequest replaces the request and are then handed to it.
    // QX.FSI.TERM.P is not among them, so a test that wants a term sets it after Request.
    for (const char* name : {"QX.FSI.TOPTERM.P", "QX.FSI.BOTTOMTERM.P", "QX.FSI.HOWMANY.P"})
      keep.emplace_back(name, Var(name));
    NewRequest(keep);
    Set("QX.DBID.P", db);
    Set("QX.FSI.FIELDS.P", "AU");
  }
  std::string List(const char* attributes = "") {
    return Expand(std::string("[QX_MACRO]QX.FSI.LIST ") + attributes + "[/QX_MACRO]");
  }
  // The body of the page "list.htm" opened with template arguments.
  std::string Paged(const std::string& arguments) {
    std::string page = Page("list.htm " + arguments);
    // The page head ends at the first empty line. A page without one is returned whole, so a
    // failed comparison shows all of it.
    std::size_t body = page.find("\n\n");
    return body == std::string::npos ? page : page.substr(body + 2);
  }
};

TEST_F(FieldIndex, TheWindowStartsOneWordBeforeATermNotInTheIndex) {
  Request();
  // No heading is just "rossini"; it sorts between Puccini and "Rossini, Gioachino". The window
  // therefore opens one heading back, at Puccini, and three headings from there reach Verdi.
  Set("QX.FSI.TERM.P", "rossini");
  Set("QX.FSI.HOWMANY.P", "3");
  EXPECT_EQ(List(),
            "<OPTION SELECTED=\"SELECTED\">Puccini, Giacomo</OPTION><OPTION>Rossini, "
            "Gioachino</OPTION><OPTION>Verdi, Giuseppe, 1813-1901</OPTION>");
  EXPECT_EQ(Var("QX.FSI.TOPTERM.P"), "Puccini, Giacomo");
  EXPECT_EQ(Var("QX.FSI.BOTTOMTERM.P"), "Verdi, Giuseppe, 1813-1901");
  // A heading typed whole is found exactly and starts the window.
  Set("QX.FSI.TERM.P", "verdi giuseppe 1813 1901");
  // With a size of 1 only the first heading shows, so a step back would give Rossini here. The
  // match ignores case and punctuation.
  Set("QX.FSI.HOWMANY.P", "1");
  EXPECT_EQ(List(), "<OPTION SELECTED=\"SELECTED\">Verdi, Giuseppe, 1813-1901</OPTION>");
}

TEST_F(FieldIndex, WindowSizesAndTheEndsOfTheIndex) {
  struct Case {
    const char* term;
    const char* howMany;
    const char* top;
    // Both the "0" row and the "zzz" row show one option, yet the first leaves the bottom term
    // empty, while the second, a window of 5 cut short by the end of the index, stores the last
    // heading. Request carries the previous row's bottom term over, so the empty value also proves
    // that the old one was replaced.
    const char* bottom;
    int options;
  } cases[] = {
      {"", "20", "Bach, Johann", "Wagner, Richard", 5},       // the end ends it early
      {"puccini", "0", "Bach, Johann", "", 1},                // 0 counts as 1
      {"zzz", "5", "Wagner, Richard", "Wagner, Richard", 1},  // past the last word
      {"aaa", "2", "Bach, Johann", "Puccini, Giacomo", 2},    // before the first
      {"wagner", "1000000", "Verdi, Giuseppe, 1813-1901", "Wagner, Richard", 2},
  };
  for (const Case& c : cases) {
    Request();
    Set("QX.FSI.TERM.P", c.term);
    Set("QX.FSI.HOWMANY.P", c.howMany);
    std::string out = List();
    int options = 0;
    // Each search resumes one character after the last hit. Closing tags are not counted, because
    // "</OPTION" does not contain "<OPTION".
    for (std::size_t p = out.find("<OPTION"); p != std::string::npos;
         p = out.find("<OPTION", p + 1))
      ++options;
    EXPECT_EQ(options, c.options) << c.term;
    EXPECT_EQ(Var("QX.FSI.TOPTERM.P"), c.top) << c.term;
    EXPECT_EQ(Var("QX.FSI.BOTTOMTERM.P"), c.bottom) << c.term;
  }
}

TEST_F(FieldIndex, TheWindowIsCappedBySetting) {
  Request();
  Set("www.index.window_max", "2");
  Set("QX.FSI.HOWMANY.P", "50");
  EXPECT_EQ(List(),
            "<OPTION SELECTED=\"SELECTED\">Bach, Johann</OPTION><OPTION>Puccini, "
            "Giacomo</OPTION>");
}

TEST_F(FieldIndex, ListModeStoresTermsSearchesAndCounts) {
  Request();
  Set("QX.FSI.TERM.P", "puccini giacomo");
  Set("QX.FSI.HOWMANY.P", "3");
  // With these attributes the macro prints nothing and fills the named variables instead. Terms
  // and searches are joined with "|" because the headings contain commas themselves; the counts
  // can use commas.
  EXPECT_EQ(List("TERMLIST=\"t\" SEARCHLIST=\"s\" RECORDSLIST=\"r\""), "");
  EXPECT_EQ(Var("t"), "Puccini, Giacomo|Rossini, Gioachino|Verdi, Giuseppe, 1813-1901");
  EXPECT_EQ(Var("s"),
            "Puccini%2C%20Giacomo|Rossini%2C%20Gioachino|Verdi%2C%20Giuseppe%2C%201813-1901");
  // Verdi counts 2 because two records share that heading.
  EXPECT_EQ(Var("r"), "1,1,2");
  // A top term that is not exactly the typed one has its count too, so the
  // lists stay aligned.
  Request();
  // "verdi" is not a whole heading, so the window opens at Rossini. If that first count were left
  // out, r would hold just "2" and Verdi's count would stand beside Rossini.
  Set("QX.FSI.TERM.P", "verdi");
  Set("QX.FSI.HOWMANY.P", "2");
  List("TERMLIST=\"t\" RECORDSLIST=\"r\"");
  EXPECT_EQ(Var("t"), "Rossini, Gioachino|Verdi, Giuseppe, 1813-1901");
  EXPECT_EQ(Var("r"), "1,2");
}

TEST_F(FieldIndex, IndexWordsAreEscapedAndAnAtWordAtTheStartEndsTheStepBack) {
  Request("ODD");
  // The index holds two headings, so a window of 5 ends early. The second heading must come out
  // escaped, or it would turn into markup inside the option.
  Set("QX.FSI.HOWMANY.P", "5");
  // "@Abel, Ann" is the first word: stepping back over it stops there.
  EXPECT_EQ(List(),
            "<OPTION SELECTED=\"SELECTED\">@Abel, Ann</OPTION><OPTION>&lt;b&gt;Bold&lt;/b&gt;"
            "</OPTION>");
}

TEST_F(FieldIndex, PagingForwardAndBackwardAcrossBothEnds) {
  Request();
  Set("QX.FSI.HOWMANY.P", "2");
  Set("QX.FSI.TERM.P", "bach");
  EXPECT_EQ(Paged("action='fsi.go'"),
            "<OPTION SELECTED=\"SELECTED\">Bach, Johann</OPTION><OPTION>Puccini, "
            "Giacomo</OPTION>");
  // The steps depend on their order, since each one moves from the top and bottom terms the step
  // before left. With a size of 2 the five headings fall into Bach and Puccini, Rossini and Verdi,
  // then Wagner alone; going back from Wagner gives a full window of two again.
  struct Step {
    const char* action;
    const char* window;
  } steps[] = {
      {"fsi.next", "Rossini, Gioachino|Verdi, Giuseppe, 1813-1901"},
      {"fsi.next", "Wagner, Richard"},
      {"fsi.next", "Wagner, Richard"},  // at the end the window stays
      {"fsi.previous", "Rossini, Gioachino|Verdi, Giuseppe, 1813-1901"},
      {"fsi.previous", "Bach, Johann|Puccini, Giacomo"},
      {"fsi.previous", "Bach, Johann|Puccini, Giacomo"},  // at the start
      {"fsi.next", "Rossini, Gioachino|Verdi, Giuseppe, 1813-1901"},
  };
  // This page stores the window in t and then prints t, so a step compares plain headings joined
  // with "|" instead of option tags.
  Template("terms.htm", "[QX_MACRO]QX.FSI.LIST TERMLIST=\"t\"[/QX_MACRO][QX_MACRO]t[/QX_MACRO]");
  for (const Step& s : steps) {
    Request();
    // With no term typed, the action and the carried-over window terms alone decide where the
    // window goes.
    Set("QX.FSI.TERM.P", "");
    std::string page = Page(std::string("terms.htm action='") + s.action + "'");
    EXPECT_EQ(page.substr(page.find("\n\n") + 2), s.window) << s.action;
  }
}

TEST_F(FieldIndex, ToSearchJoinsTheChosenTerms) {
  // Terms split at "|" are joined with OR, and a comma list with comma_operator. A term already in
  // parentheses gets no field, and an empty term ends the list, so "cat||dog" gives "(cat)". An
  // encoded comma stays inside its term. An old value is kept with AND unless RESET is "yes", and
  // an empty TERMS leaves it alone.
  struct Case {
    const char* attributes;
    const char* before;
    const char* stored;
  } cases[] = {
      {"TERMS=\"cat|dog\" FIELDS=\"TI\"", "", "(cat in TI  OR dog in TI )"},
      {"TERMS=\"cat|dog\" FIELDS=\"TI\" RESET=\"no\"", "X", "X AND (cat in TI  OR dog in TI )"},
      {"TERMS=\"cat|dog\" FIELDS=\"TI\" RESET=\"yes\"", "X", "(cat in TI  OR dog in TI )"},
      {"TERMS=\"(a or b)|dog\" FIELDS=\"TI\"", "", "((a or b) OR dog in TI )"},
      {"TERMS=\"cat,dog\" comma_operator=\"AND\"", "", "(cat AND dog)"},
      {"TERMS=\"Verdi%2C%20Giuseppe\" FIELDS=\"AU%2CTI\"", "", "(Verdi, Giuseppe in AU,TI )"},
      {"TERMS=\"cat||dog\"", "", "(cat)"},
      {"TERMS=\"\"", "X", "X"},
  };
  for (const Case& c : cases) {
    Request();
    Set("q", c.before);
    EXPECT_EQ(Expand(std::string("[QX_MACRO]QX.FSI.TOSEARCH MACRO=\"q\" ") + c.attributes +
                     "[/QX_MACRO]"),
              "");
    EXPECT_EQ(Var("q"), c.stored) << c.attributes;
  }
}

TEST_F(FieldIndex, CopyToVariableTakesTheFirstWordAndUpToMaxPlusOneMore) {
  // TI is indexed by word, starting aida, b, barber, so MAX 0 gives two words, -1 gives one and 1
  // gives three. AU is indexed by whole heading, so its copied value has commas within headings as
  // well as between them. MAX 400 simply stops after the six words of NT.
  struct Case {
    const char* attributes;
    const char* stored;
  } cases[] = {
      {"FSI=\"TI\" MAX=\"0\"", "aida,b"},
      {"FSI=\"TI\" MAX=\"-1\"", "aida"},
      {"FSI=\"TI\" MAX=\"1\" LONGNAMECONTAINS=\"tit\"", "aida,b,barber"},
      {"FSI=\"TI\" MAX=\"0\" LONGNAMECONTAINS=\"author\"", "unchanged"},
      {"FSI=\"AU\" MAX=\"0\"", "unchanged"},  // not a focus field
      {"FSI=\"AU\" MAX=\"0\" FOCUSONLY=\"no\"", "Bach, Johann,Puccini, Giacomo"},
      {"FSI=\"XX\" FOCUSONLY=\"no\"", "unchanged"},
      {"FSI=\"NT\" MAX=\"400\" FOCUSONLY=\"no\"", "drama,grand,music,opera,sacred,verismo"},
  };
  for (const Case& c : cases) {
    Request();
    // The marker tells a variable left alone from one overwritten with an empty value.
    Set("v", "unchanged");
    Expand(std::string("[QX_MACRO]QX.FSI.COPYTOVARIABLE MACRO=\"v\" ") + c.attributes +
           "[/QX_MACRO]");
    EXPECT_EQ(Var("v"), c.stored) << c.attributes;
  }
}

TEST_F(FieldIndex, TheIndexAsANestedListLinksEveryRecordOfATerm) {
  Request();
  Set("qx.search.value.p", "old");
  Set("qx.usernumber.p", "7");
  std::string out =
      Expand("[QX_MACRO]QX.FSI.TOC FSIFIELD=\"AU\" SHOWTEMPLATE=\"record.htm\"[/QX_MACRO]");
  EXPECT_EQ(Var("qx.search.value.p"), "");
  // Searching backwards from position 0 can match only at the very start, so the result is 0
  // exactly when the output begins with this text. The link carries an encoded search for the
  // heading in AU; the text stops where the part for the single record begins.
  EXPECT_EQ(out.rfind("<UL>\n<LI>Bach, Johann<UL><LI><A HREF=\"?qx.usernumber.p=7&url=yes&qx."
                      "nextform=record.htm&qx.dbid.p=MUS&qx.sefriendly.p=RECORDS(IN(%27Bach%"
                      "2C%20Johann%27%2C%27AU%27)%2C%27",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find(">Mass in B minor</A></LI>\n</UL></LI>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<LI>Verdi, Giuseppe, 1813-1901<UL><LI>"), std::string::npos);
  EXPECT_NE(out.find(">La traviata &lt;live&gt;</A>"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 5), "</UL>");
  // In a word index the filter keeps only words holding "-".
  std::string notes = Expand("[QX_MACRO]QX.FSI.TOC FSIFIELD=\"NT\"[/QX_MACRO]");
  EXPECT_EQ(notes, "<UL>\n</UL>");  // our word index splits at "-"
  // Turning the filter off brings in words without "-", such as verismo.
  std::string all = Expand("[QX_MACRO]QX.FSI.TOC FSIFIELD=\"NT\" DOUBLEPOSTED=\"no\"[/QX_MACRO]");
  EXPECT_NE(all.find("<LI>verismo<UL><LI>"), std::string::npos) << all;
  // An empty field name prints nothing, not even the empty list tags.
  EXPECT_EQ(Expand("[QX_MACRO]QX.FSI.TOC FSIFIELD=\"\"[/QX_MACRO]"), "");
}

TEST_F(FieldIndex, WithoutADatabaseNothingIsTouched) {
  // Request would choose a database, so the plain NewRequest is used here. The stored top term
  // must survive the call and not be blanked.
  NewRequest();
  Set("QX.FSI.TOPTERM.P", "kept");
  EXPECT_EQ(List(), "");
  EXPECT_EQ(Var("QX.FSI.TOPTERM.P"), "kept");
  EXPECT_EQ(Expand("[QX_MACRO]QX.FSI.TOC FSIFIELD=\"AU\"[/QX_MACRO]"), "");
}

}  // namespace
