// Thesaurus terms and the permuted list through the macros: the massaged
// lookup form, a term's detail and definition, the pages of the word list
// with their moves, the subject lists, and the term normaliser.
#include "qdb/engine/Thesaurus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Text.h"
#include "tests/user/SiteFixture.h"
#include "user/search/www_TermText.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::kRecords;

// Tagged source text of the thesaurus; a blank line ends a term. The TN values nest, so M covers
// M.1, M.1.1 and M.2, and Comic operas lies two levels under Music without an NT line there. The
// first number of a SUBHEADING line is the group that later appears in the variable names, as in
// qx.term.subheadings.1 for France. Changing a term or code here changes the expected lists
// further down.
const char* kThesaurus =
    "TERM: Music\nSN: Works on <music> in general.\nTN: M\nNT: Operas\nNT: Songs\n\n"
    "TERM: Operas\nUF: Opera\nRT: Librettos\nTN: M.1\n\n"
    "TERM: Comic operas\nBT: Operas\nTN: M.1.1\n\n"
    "TERM: Songs\nTN: M.2\n\n"
    "SUBHEADING: 0 8 HI History\nSUBHEADING: 0 2 NO None\nSUBHEADING: 0 1 XX Skipped\n"
    "SUBHEADING: 1 16 FR France\n";

TEST(TermText, MassagedTerms) {
  using term_text::Massage;
  // Input made of nothing but blanks and punctuation comes out as a lone hyphen, the same as empty
  // input, so a caller does not get an empty string.
  EXPECT_EQ("-", Massage(" (:;') "));
  EXPECT_EQ("-", Massage(""));
  // Outer punctuation is trimmed and the words are joined by one hyphen. A single word gets a
  // trailing hyphen instead, as the next case shows, and letter case is kept.
  EXPECT_EQ("two-words", Massage(" (two words): "));
  EXPECT_EQ("opera-", Massage("opera"));
  // A run of separators gives one hyphen: the blank, two hyphens and blank between the words
  // shrink to a single one.
  EXPECT_EQ("Opera-Italy", Massage("Opera -- Italy"));
  EXPECT_EQ("Stories-plots-etc", Massage("Stories, plots, etc"));
  // An apostrophe vanishes without leaving a hyphen, unlike the comma and the blank.
  EXPECT_EQ("Mans-world", Massage("Man's world"));
}

TEST(TermText, SearchFormsAndStartWords) {
  // The search form is the massaged term in lower case between single quotes, so the trailing
  // hyphen of a one-word term stays inside the quotes.
  EXPECT_EQ("'operas-'", term_text::SearchForm("Operas"));
  EXPECT_EQ("'operas-stories-plots-etc'", term_text::SearchForm("Operas -- Stories, plots, etc"));
  EXPECT_EQ("'-'", term_text::SearchForm(""));
  EXPECT_EQ("encyclopedia", term_text::StartWord("of the encyclopedia"));
  // A phrase made of small words still yields one of them; the blank phrase below is the case that
  // yields an empty string.
  EXPECT_EQ("the", term_text::StartWord("of the an"));
  EXPECT_EQ("", term_text::StartWord("   "));
}

TEST(TermNormalizer, CutsAndTellsTheWholeLength) {
  char buffer[8];
  // The result is the length of the whole normalised term, not of what was stored: "comic-operas"
  // has 12 characters, while the 8-byte buffer takes 7 and the terminating null. A result not
  // below the buffer size therefore tells the caller that the term was cut.
  EXPECT_EQ(12u, core_NormalizeTerm(buffer, sizeof buffer, "Comic, OPERAS", 13));
  EXPECT_STREQ("comic-o", buffer);
  // Separators alone normalise to nothing, and the buffer is still terminated, so the text of the
  // call before does not linger.
  EXPECT_EQ(0u, core_NormalizeTerm(buffer, sizeof buffer, " ,; ", 4));
  EXPECT_STREQ("", buffer);
  // A null buffer of size zero merely measures: "a-b" needs 3 characters besides the terminator.
  EXPECT_EQ(3u, core_NormalizeTerm(nullptr, 0, "a b", 3));
}

// Site with two databases, of which ALPHA has a thesaurus setting and loaded terms, while BETA has
// neither. Tests start with ALPHA chosen through QX.DBID.P.
class Thesaurus : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite({{"a.qdb", Definition("ALPHA", "thesaurus = MUSIC\n"), kRecords},
              {"b.qdb", Definition("BETA"), "AN: B1\nTI: Cats of Rome\n\n"}},
             "");
    auto db = Open("a.qdb");
    std::vector<qdb::ThesaurusEntry> entries;
    std::vector<qdb::Subheading> subheadings;
    // Parsing fills both vectors and loading stores them in the open database; ASSERT stops the
    // setup when either step fails, since the later expectations rest on these terms.
    ASSERT_TRUE(qdb::ParseTaggedThesaurus(kThesaurus, "thesaurus", &entries, &subheadings).ok());
    ASSERT_TRUE(qdb::LoadThesaurus(*db, entries, subheadings).ok());
    // The handle is given up before any macro runs, so the session does not work beside a database
    // still held open here.
    db.reset();
    Set("QX.DBID.P", "ALPHA");
  }
  std::unique_ptr<qdb::Database> Open(const std::string& file) {
    std::unique_ptr<qdb::Database> db;
    // The method returns a value, and gtest's ASSERT macros need a void function, so a failed open
    // is recorded without ending the test.
    EXPECT_TRUE(qdb::Database::Open(dir_ / ("db/" + file), false, &db).ok());
    return db;
  }
};

TEST_F(Thesaurus, TheDetailOfATermHoldsItsRelationsAndSearches) {
  // The macro expands to no text; its whole result lies in the qx.term variables read below.
  EXPECT_EQ("", Expand("[QX_MACRO]qx.term.prepare_detail TERM=\"Music\"[/QX_MACRO]"));
  EXPECT_EQ("Music-", Var("qx.term.massaged_term"));
  // Names are percent-encoded one by one and joined by a bar. Comic operas is listed although
  // Music names just Operas and Songs as narrower, so the list reaches below the direct children.
  EXPECT_EQ("Comic%20operas|Operas|Songs", Var("qx.term.narrower_terms"));
  EXPECT_EQ("", Var("qx.term.broader_terms"));
  // %27 is the encoded single quote, so this is the search form 'music-' made ready for a link.
  EXPECT_EQ("%27music-%27", Var("qx.term.search.p"));
  EXPECT_EQ("SU", Var("qx.term.searchfield.p"));
  // Of the three lines of group 0, HI keeps its code, NO appears as NONE and XX is left out. The
  // display list below runs in the same order, so position n of one belongs to position n of the
  // other.
  EXPECT_EQ("HI,NONE", Var("qx.term.subheadings.0.search"));
  EXPECT_EQ("History|None", Var("qx.term.subheadings.0.display"));
  EXPECT_EQ("FR", Var("qx.term.subheadings.1.search"));
  // The explode variant of group 0 holds HI without the NONE entry, so the two lists of a group
  // can differ in length.
  EXPECT_EQ("HI", Var("qx.term.subheadings.explode.0.search"));
  EXPECT_EQ("History", Var("qx.term.subheadings.explode.0.display"));
  // The explode search takes in the terms below Music, each in its quoted search form.
  EXPECT_NE(std::string::npos, Var("qx.term.explode.p").find("%27comic-operas%27"));

  Expand("[QX_MACRO]qx.term.prepare_detail TERM=\"Comic operas\"[/QX_MACRO]");
  EXPECT_EQ("Operas", Var("qx.term.broader_terms"));
}

TEST_F(Thesaurus, DefinitionsAreEscapedAndMissingTermsSaySo) {
  EXPECT_EQ("<b>Scope Note</b> Works on &lt;music&gt; in general.<br>",
            Expand("[QX_MACRO]qx.term.definition TERM=\"Music\"[/QX_MACRO]"));
  // Songs has a record but no SN line, which gives a different answer from a term that is not
  // found at all.
  EXPECT_EQ("No definition available",
            Expand("[QX_MACRO]qx.term.definition TERM=\"Songs\"[/QX_MACRO]"));
  // The message shows the massaged term, hence the trailing hyphen: massaging leaves the angle
  // brackets in place, and they are escaped on output.
  EXPECT_EQ("Unable to find term information for &lt;b&gt;-",
            Expand("[QX_MACRO]qx.term.definition TERM=\"<b>\"[/QX_MACRO]"));
}

TEST_F(Thesaurus, ThePermutedListPagesThroughTheWords) {
  Set("qx.perm.howmany.p", "2");
  // The small word "of" is passed over, so the page opens at "comic".
  std::string page =
      Expand("[QX_MACRO]qx.term.permuted_list WORD=\"of comic\" FORMAT=\"UL\"[/QX_MACRO]");
  // Position 0 means that the page begins with this text, not merely that it contains it.
  EXPECT_EQ(0u, page.find("<ul>\n<li> <A name=\"word\">comic</A>\n<ul>\n")) << page;
  EXPECT_NE(std::string::npos, page.find("qx.thesaurus.term.p=Comic%20operas")) << page;
  EXPECT_EQ("comic", Var("qx.perm.topword.p"));
  std::string bottom = Var("qx.perm.bottomword.p");
  // The page's last word is read back rather than fixed here; with two words to a page it must
  // differ from the first.
  EXPECT_NE("comic", bottom);

  // Paging state travels with the request: the next page is worked out from the top and bottom
  // words of the page before, sent back along with the action.
  NewRequest({{"QX.DBID.P", "ALPHA"},
              {"qx.perm.howmany.p", "2"},
              {"qx.perm.topword.p", "comic"},
              {"qx.perm.bottomword.p", bottom},
              {"qx.perm.ACTION", "PERM.NEXT"}});
  std::string next = Expand("[QX_MACRO]qx.term.permuted_list WORD=\"comic\"[/QX_MACRO]");
  // Without FORMAT the list is laid out as a definition list instead of the nested UL.
  EXPECT_EQ(0u, next.find("<dl>\n<dt> ")) << next;
  EXPECT_NE(bottom, Var("qx.perm.topword.p"));

  // The previous page of the first page stays at the start.
  NewRequest({{"QX.DBID.P", "ALPHA"},
              {"qx.perm.howmany.p", "2"},
              {"qx.perm.topword.p", "comic"},
              {"qx.perm.ACTION", "PERM.PREVIOUS"}});
  Expand("[QX_MACRO]qx.term.permuted_list WORD=\"comic\"[/QX_MACRO]");
  EXPECT_EQ("comic", Var("qx.perm.topword.p"));

  // A template that cannot be loaded says so, its name escaped.
  EXPECT_EQ(
      "ERROR: unable to create template from file &lt;x&gt;.htm",
      Expand("[QX_MACRO]qx.term.permuted_list WORD=\"comic\" WORDTEMPLATE=\"<x>.htm\"[/QX_MACRO]"));
}

TEST_F(Thesaurus, TheSubjectListFindsTheThesaurusDatabasesOnce) {
  // With no database chosen, the macro finds the databases that have a thesaurus itself and leaves
  // their names in qx.thes.dbids.p; BETA does not qualify.
  session_.DeleteItem("QX.DBID.P");
  std::string page = Expand("[QX_MACRO]qx.database.subject_list WORD=\"songs\"[/QX_MACRO]");
  EXPECT_EQ("ALPHA", Var("qx.thes.dbids.p"));
  EXPECT_EQ(0u, page.find("<UL>\n<LI>")) << page;
  EXPECT_NE(std::string::npos, page.find(">Songs (ALPHA database)</A>")) << page;
  std::string hyper = Expand("[QX_MACRO]qx.database.hyper_subject_list WORD=\"songs\"[/QX_MACRO]");
  // The link carries a ready search line, "EXPLODE Songs" and a line feed, with the blank encoded
  // as %20 and the line feed as %0A.
  EXPECT_NE(std::string::npos, hyper.find("qx.search.term1.p=EXPLODE%20Songs%0A")) << hyper;
  EXPECT_NE(std::string::npos, hyper.find("srchbild.htm")) << hyper;
}

}  // namespace

namespace {

// ALPHA sets L26 and names AU in L27, while BETA sets neither. The record added to ALPHA has
// markup in its title and author, so that escaping can be seen in the offered terms.
class Suggestions : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite(
        {{"a.qdb", dbclient_test::Definition("ALPHA", "L26 = yes\nL27 = AU\n"),
          dbclient_test::kRecords + std::string("AN: A4\nTI: <b>cats</b>\nAU: <Evil>, Eve\n\n")},
         {"b.qdb", dbclient_test::Definition("BETA"), dbclient_test::kRecords}},
        "");
  }
};

TEST_F(Suggestions, TermsOfTheMappingFieldAreOfferedEscaped) {
  Set("QX.DBID.P", "ALPHA");
  std::string options = Expand(
      "[QX_MACRO]qx.asl.list PHRASE=\"cats\" LIMIT=\"10\" NOTHESAURUSLIST=\"qx.t\" "
      "NOTHESAURUSSEARCHLIST=\"qx.s\"[/QX_MACRO]");
  // The phrase is sought as "cats", but what is offered are author names, because L27 names the AU
  // field.
  EXPECT_NE(std::string::npos, options.find(">Doe, Jane</OPTION>")) << options;
  EXPECT_NE(std::string::npos, options.find("&lt;Evil&gt;, Eve</OPTION>")) << options;
  EXPECT_EQ(std::string::npos, options.find("<Evil>")) << options;
  // The stored term drops the comma that the option text shows: "Doe, Jane" becomes "Doe Jane",
  // and the search list adds " in AU" to it.
  EXPECT_NE(std::string::npos, Var("qx.t").find("Doe%20Jane")) << Var("qx.t");
  EXPECT_NE(std::string::npos, Var("qx.s").find("Doe%20Jane%20in%20AU")) << Var("qx.s");
  // One term when one is asked for; nothing from a database without L26.
  std::string one = Expand("[QX_MACRO]qx.asl.list PHRASE=\"cats\" LIMIT=\"1\"[/QX_MACRO]");
  EXPECT_NE(std::string::npos, one.find("</OPTION>")) << one;
  // Equal first and last positions mean exactly one option. The check above is needed too, since
  // with no option at all both searches would give npos and be equal.
  EXPECT_EQ(one.find("</OPTION>"), one.rfind("</OPTION>")) << one;
  NewRequest({{"QX.DBID.P", "BETA"}});
  EXPECT_EQ("", Expand("[QX_MACRO]qx.asl.list PHRASE=\"cats\"[/QX_MACRO]"));
}

}  // namespace
