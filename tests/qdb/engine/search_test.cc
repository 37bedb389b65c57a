// search_test.cc: searches, record texts, index browsing, the thesaurus and
// QX URLs on the small fixture database.
#include "qdb/engine/Search.h"

#include <gtest/gtest.h>

#include <fstream>

#include "qdb/engine/Catalog.h"
#include "qdb/engine/Documents.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/IndexBrowse.h"
#include "qdb/engine/QxUrl.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/Thesaurus.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb {
namespace {

using test::Accessions;

// Runs the engine's public calls against a small fixture database and compares the results with
// literal accessions, texts and terms. The fixture class builds a new database for each test, and
// Run turns a query into a string of accessions or an error text, so that searches fit in tables.
// Other tests take the result set or the highlights of a search and hand them on to record
// fetching, sorting or a later query. The thesaurus, guide and document tests must parse or load
// their data before they look it up. The expected values depend on the fixture's records, so a
// change to that data reaches many tables here.
class EngineSearch : public ::testing::Test {
 protected:
  void SetUp() override { db_ = test::FixtureDatabase(dir_); }
  // On failure the text comes from out.error and not from the status, so the tables check the
  // message that a search leaves in its outcome.
  std::string Run(const std::string& query, const SearchHistory& history = {}) {
    SearchOutcome out;
    Status s = RunSearch(*db_, query, history, &out);
    if (!s.ok()) return "error: " + out.error.text;
    return Accessions(*db_, out.records);
  }
  // Members are destroyed in reverse order, so the database closes before the directory that holds
  // its file goes away. Keep dir_ declared first.
  test::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(EngineSearch, FindsExactlyTheMatchingRecords) {
  // Bare adjacent words form an ordered phrase: \"cat sat\" finds A1 and \"sat cat\" finds
  // nothing. AND accepts A6, with Mat in the title and cat in the abstract, but WITH does not,
  // while cat and weaving share A6's abstract. Three words stand between cat and mat in A1's
  // title, which NEAR3 admits and NEAR1 does not. A6 joins at PY >= 1990 but not at PY > 1990, so
  // the range 1990-1995 includes its lower end.
  const struct {
    const char* query;
    const char* expected;
  } kCases[] = {
      {"cat", "A1 A4 A6"},
      {"cats", "A1 A2"},
      {"cat*", "A1 A2 A4 A6"},
      {"CAT", "A1 A4 A6"},
      {"cat in TI", "A1"},
      {"cat* in TI", "A1 A2"},
      {"cat* in *F", "A1 A2 A4 A6"},
      {"\"the cat sat\"", "A1"},
      {"cat sat", "A1"},
      {"sat cat", ""},
      {"cat AND mat", "A1 A6"},
      {"cat OR dogs", "A1 A2 A4 A6"},
      {"cat* NOT dogs", "A1 A4 A6"},
      {"(cat OR opera) in TI", "A1 A4"},
      {"cat WITH mat", "A1"},
      {"cat WITH weaving", "A6"},
      {"cat NEAR2 sat", "A1"},
      {"cat NEAR1 mat", ""},
      {"cat NEAR3 mat", "A1"},
      {"PY > 1990", "A2 A3 A4"},
      {"PY < 1990", "A1 A5"},
      {"PY >= 1990", "A2 A3 A4 A6"},
      {"PY=1990-1995", "A2 A3 A6"},
      {"PY=1875", "A5"},
      {"PY > 1990 AND opera* in TI", "A3 A4"},
      {"smith", "A1 A2"},
      {"AU=smith", "A1 A2"},
      {"opera in TI", "A4"},
      {"opera", "A3 A4"},
      {"operas", "A3 A4 A5"},
      {"cafe", "A5"},
      {"café", "A5"},
      {"etude", "A5"},
      {"A3 in AN", "A3"},
      {"---", ""},
      {"--- OR cat in TI", "A1"},
      {"zebra", ""},
      {"cat in XX", "error: XX is not a field of this database"},
      {"cat in NT", "error: NT cannot be searched"},
      {"TI > 3", "error: TI cannot be compared"},
      {"#1", "error: Set #1 is not in the search history"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, Run(c.query)) << c.query;
}

TEST_F(EngineSearch, ReferencesCombineTheCallersHistory) {
  // Both results are copied out because out is reused by the second search. The history stores the
  // addresses of these two sets, so they must outlive the searches that use it.
  ResultSet cats, opera;
  SearchOutcome out;
  ASSERT_TRUE(RunSearch(*db_, "cat*", {}, &out).ok());
  cats = out.records;
  ASSERT_TRUE(RunSearch(*db_, "opera*", {}, &out).ok());
  opera = out.records;
  SearchHistory history{{&cats, &opera}};
  // Here #1 is A1 A2 A4 A6 and #2 is A3 A4 A5. They share A4, and #2 NOT #1 leaves A3 A5.
  // Numbering starts at 1, so with two sets #3 is an error.
  const struct {
    const char* query;
    const char* expected;
  } kCases[] = {
      {"#1 AND #2", "A4"},
      {"#1 OR #2", "A1 A2 A3 A4 A5 A6"},
      {"#2 NOT #1", "A3 A5"},
      {"(#1 AND #2) OR mat in TI", "A1 A4 A6"},
      {"#3", "error: Set #3 is not in the search history"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, Run(c.query, history)) << c.query;
}

TEST_F(EngineSearch, SearchErrorsGiveThePositionOfTheFault) {
  SearchOutcome out;
  EXPECT_FALSE(RunSearch(*db_, "cat AND dog in XX", {}, &out).ok());
  // Offsets count from zero: \"cat AND dog in \" takes 15 characters, so XX starts at 15 and is 2
  // long. The span covers the field name alone, not the whole clause.
  EXPECT_EQ(15u, out.error.start);
  EXPECT_EQ(2u, out.error.length);
}

// The braces choose the list constructor and give two characters, ESC and c. With parentheses the
// same arguments would mean 27 copies of c.
std::string Esc(char c) { return std::string{27, c}; }

TEST_F(EngineSearch, RecordTextsCarryHighlightsHotlinksAndLayoutCodes) {
  // The casts are needed because 240 and 255 do not fit a signed char, and a braced list refuses a
  // narrowing conversion. The value 27 fits, so it needs none.
  const std::string on = std::string{27, static_cast<char>(240)},
                    off = std::string{27, static_cast<char>(255)};
  // ESC H and ESC h enclose a hit, and with markup 0 the text comes back plain. \"cat NOT mat\"
  // does not find A1, yet A1 is fetched by accession and its cat is still marked while mat is not.
  // HITS returns just the abstract of A6, where the hit lies, and leaves out the title.
  const struct {
    const char* query;
    const char* accession;
    const char* fields;
    unsigned markup;
    std::string expected;
  } kCases[] = {
      {"cat", "A1", "TI", kMarkupDisplay, "The " + Esc('H') + "cat" + Esc('h') + " sat on the mat"},
      {"cat*", "A1", "AB", kMarkupDisplay,
       "A study of domestic " + Esc('H') + "cats" + Esc('h') + " and their habits."},
      {"cat in AB", "A6", "TI,AB", kMarkupPrint,
       "Mat weaving\nWeaving mats by hand, and the " + Esc('H') + "cat" + Esc('h') + "."},
      {"cat", "A1", "TI", 0, "The cat sat on the mat"},
      {"cat NOT mat", "A1", "TI", kMarkupDisplay,
       "The " + Esc('H') + "cat" + Esc('h') + " sat on the mat"},
      {"cafe", "A5", "TI", kMarkupDisplay, "Le " + Esc('H') + "café" + Esc('h') + " des opéras"},
      {"verdi", "A3", "AU", kMarkupDisplay,
       on + Esc('L') + "P(Verdi, Giuseppe)I(FIX)F(\"Verdi, Giuseppe\" in AU)" + Esc('l') + off},
      {"act", "A3", "CN", kMarkupDisplay,
       "   " + Esc('H') + "Act" + Esc('h') + " one\n   " + Esc('H') + "Act" + Esc('h') + " two"},
      {"cat", "A6", "HITS", kMarkupDisplay,
       "Weaving mats by hand, and the " + Esc('H') + "cat" + Esc('h') + "."},
  };
  for (const auto& c : kCases) {
    SearchOutcome out;
    ASSERT_TRUE(RunSearch(*db_, c.query, {}, &out).ok()) << c.query;
    RecordId id = 0;
    ASSERT_TRUE(db_->FindAccession(c.accession, &id).ok());
    // The highlights come from the search just run, so the search has to precede the fetch. The
    // record itself is chosen by accession, whether or not the query found it.
    FetchOptions options{c.fields, c.markup, out.highlights};
    RecordText text;
    ASSERT_TRUE(FetchRecord(*db_, id, options, &text).ok());
    std::string joined;
    // Fields are joined with a line break, which is how a case with TI,AB can be compared as one
    // string.
    for (const RecordFieldText& f : text.fields) joined += (joined.empty() ? "" : "\n") + f.text;
    EXPECT_EQ(c.expected, joined) << c.query << " / " << c.fields;
  }
}

TEST_F(EngineSearch, HotlinkBodiesEscapeWhatAQxUrlReadsAsSyntax) {
  const Field* au = db_->fields().Find("AU");
  ASSERT_NE(nullptr, au);
  // Parentheses and backslashes get a backslash in both bodies. Double quotes stay in P but become
  // spaces in F, where the value stands inside a quoted phrase: a\\b \"c\" gives a\\\\b, two
  // spaces, c and a space there.
  const struct {
    const char* value;
    const char* body;
  } kCases[] = {
      {"Verdi, Giuseppe", "P(Verdi, Giuseppe)I(FIX)F(\"Verdi, Giuseppe\" in AU)"},
      {"Opera (Italy)", "P(Opera \\(Italy\\))I(FIX)F(\"Opera \\(Italy\\)\" in AU)"},
      {"a\\b \"c\"", "P(a\\\\b \"c\")I(FIX)F(\"a\\\\b  c \" in AU)"},
      {"))((", "P(\\)\\)\\(\\()I(FIX)F(\"\\)\\)\\(\\(\" in AU)"},
      {"", "P()I(FIX)F(\"\" in AU)"},
  };
  for (const auto& c : kCases) {
    std::string body = HotlinkBody(*db_, *au, c.value);
    EXPECT_EQ(c.body, body) << c.value;
    QxUrl url;
    ASSERT_TRUE(QxUrl::Decode(body, &url).ok()) << body;
    // Decoding must give back the exact value in P. F is left out of this check because its
    // replaced quotes cannot be recovered.
    EXPECT_EQ(c.value, url.Body('P'));
    EXPECT_EQ("FIX", url.Body('I'));
  }
}

TEST_F(EngineSearch, FieldListsExpandSetsAndSkipHiddenFields) {
  RecordId id = 0;
  ASSERT_TRUE(db_->FindAccession("A2", &id).ok());
  // The result follows the order of the list, so \"AU,TI,\" puts AU first and the trailing comma
  // adds nothing. An unknown name is dropped without an error: \"XX,PY\" gives PY. A bar does not
  // separate names, so \"AU|TI\" matches no field.
  const struct {
    const char* list;
    const char* names;
  } kCases[] = {
      {"", "TI AU PY AB SU AN"}, {"*F", "TI AB"}, {"AU,TI,", "AU TI"}, {"AU|TI", ""},
      {"XX,PY", "PY"},           {"CN", ""},
  };
  for (const auto& c : kCases) {
    RecordText text;
    ASSERT_TRUE(FetchRecord(*db_, id, FetchOptions{c.list, 0, {}}, &text).ok());
    std::string names;
    for (const RecordFieldText& f : text.fields) names += (names.empty() ? "" : " ") + f.short_name;
    EXPECT_EQ(c.names, names) << c.list;
  }
  RecordText text;
  ASSERT_TRUE(FetchRecord(*db_, id, FetchOptions{"AU", 0, {}}, &text).ok());
  // The two authors of the record come back as one field text, one to a line.
  EXPECT_EQ("Doe, Jane\nSmith, John", text.fields[0].text);
  // An id without a record is reported as not found, unlike an unknown field name, which still
  // gives an OK status.
  EXPECT_EQ(StatusCode::kNotFound, FetchRecord(*db_, 999, FetchOptions{}, &text).code());
}

// Writes a term list as display/postings pairs, such as \"cat/1 cats/1\", so that order, spelling
// and counts are compared at once.
std::string Terms(const std::vector<IndexTerm>& terms) {
  std::string out;
  for (const IndexTerm& t : terms)
    out += (out.empty() ? "" : " ") + t.display + "/" + std::to_string(t.postings);
  return out;
}

TEST_F(EngineSearch, IndexBrowsesForwardAndBackwardFromAnyTerm) {
  // Forward browsing includes the starting term if it exists, backward browsing leaves it out and
  // gives the nearest first: from cat it yields cafe, then beginners. The exact flag tells whether
  // the start is itself a term, so \"cas\" gives cat with exact false. Over TI and AB, cats shows
  // 3 although a search for cats finds just A1 and A2, so the merged number is not a count of
  // distinct records.
  const struct {
    std::vector<std::string> fields;
    const char* from;
    BrowseDirection dir;
    std::size_t n;
    const char* terms;
    bool exact;
  } kCases[] = {
      {{"TI"}, "cat", BrowseDirection::kForward, 3, "cat/1 cats/1 des/1", true},
      {{"TI"}, "cas", BrowseDirection::kForward, 2, "cat/1 cats/1", false},
      {{"TI"}, "cat", BrowseDirection::kBackward, 2, "cafe/1 beginners/1", true},
      {{"TI"}, "", BrowseDirection::kForward, 2, "and/1 beginners/1", false},
      {{"TI"}, "a", BrowseDirection::kBackward, 5, "", false},
      {{"TI"}, "zzz", BrowseDirection::kForward, 5, "", false},
      {{"TI", "AB"}, "cat", BrowseDirection::kForward, 2, "cat/3 cats/3", true},
      {{"AU"}, "smith, j", BrowseDirection::kForward, 1, "Smith, John/2", false},
      {{"SU"},
       "Operas",
       BrowseDirection::kForward,
       3,
       "Operas/1 Operas -- France/1 Operas -- Stories, plots, etc./1",
       true},
  };
  for (const auto& c : kCases) {
    std::vector<IndexTerm> terms;
    bool exact = false;
    ASSERT_TRUE(BrowseIndex(*db_, c.fields, c.from, c.dir, c.n, &terms, &exact).ok());
    EXPECT_EQ(c.terms, Terms(terms)) << c.from;
    EXPECT_EQ(c.exact, exact) << c.from;
  }
  ResultSet postings;
  // This is the step from a browsed term to its records: with both fields given, the sets are
  // united into one.
  ASSERT_TRUE(TermPostings(*db_, {"TI", "AB"}, "cat", &postings).ok());
  EXPECT_EQ("A1 A4 A6", Accessions(*db_, postings));
}

TEST_F(EngineSearch, ReplacingARecordKeepsItsIdAndItsIndexInStep) {
  // The accession A1 already exists, so the load replaces that record instead of adding one. The
  // new version has no abstract, and the old one had cats there, so A1 leaves \"cat*\" only if the
  // old abstract's words go as well.
  TaggedSource again("AN: A1\nTI: The dog sat on the rug\nPY: 2020\n", "again.txt");
  LoadResult result;
  ASSERT_TRUE(LoadRecords(*db_, again, LoadOptions(), &result).ok());
  EXPECT_EQ(1u, result.replaced);
  EXPECT_EQ("A2 A4 A6", Run("cat*"));
  EXPECT_EQ("A4 A6", Run("cat"));
  EXPECT_EQ("A1", Run("rug"));
  EXPECT_EQ("A1", Run("PY > 2010"));
  StoredRecord r;
  // The new version reads back under id 1, with its update number at 1.
  ASSERT_TRUE(db_->ReadRecord(1, &r).ok());
  EXPECT_EQ("A1", r.accession);
  EXPECT_EQ(1, r.update_number);
  std::vector<IndexTerm> terms;
  bool exact = false;
  ASSERT_TRUE(BrowseIndex(*db_, {"TI"}, "cat", BrowseDirection::kForward, 1, &terms, &exact).ok());
  // After the replacement no title has the word cat, and browsing from cat goes straight to cats.
  // A term whose last record is gone must not linger in the index with zero postings.
  EXPECT_EQ("cats/1", Terms(terms));
}

TEST_F(EngineSearch, ThesaurusRelationsGoBothWays) {
  std::vector<ThesaurusEntry> entries;
  std::vector<Subheading> subs;
  ASSERT_TRUE(
      ParseTaggedThesaurus(test::ReadData("thesaurus.txt"), "thesaurus.txt", &entries, &subs).ok());
  ASSERT_TRUE(LoadThesaurus(*db_, entries, subs).ok());
  // An unknown term gives \"none\" and a known term without that relation gives an empty string,
  // so the table can tell them apart. The checks inside are EXPECT because ASSERT returns without
  // a value and cannot be used in a function that returns a string.
  auto related = [&](const char* term, Relation r) {
    TermInfo info;
    bool found = false;
    EXPECT_TRUE(LookupTerm(*db_, term, &info, &found).ok());
    if (!found) return std::string("none");
    std::vector<std::string> out;
    EXPECT_TRUE(RelatedTerms(*db_, info.id, r, &out).ok());
    std::string joined;
    for (const std::string& t : out) joined += (joined.empty() ? "" : "; ") + t;
    return joined;
  };
  // Pairs of rows check one link from both ends: Music lists Operas as narrower and Operas lists
  // Music as broader. Lookup ignores case, as \"operas\" shows. Comic operas is missing under
  // Music because this relation goes one level down.
  const struct {
    const char* term;
    Relation r;
    const char* expected;
  } kCases[] = {
      {"Music", Relation::kNarrower, "Operas; Songs"}, {"operas", Relation::kBroader, "Music"},
      {"Operas", Relation::kRelated, "Librettos"},     {"Librettos", Relation::kRelated, "Operas"},
      {"Operas", Relation::kUsedFor, "Opera"},         {"Opera", Relation::kUse, "Operas"},
      {"Songs", Relation::kBroader, "Music"},          {"Nothing", Relation::kBroader, "none"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, related(c.term, c.r)) << c.term;

  TermInfo music;
  bool found = false;
  ASSERT_TRUE(LookupTerm(*db_, "MUSIC", &music, &found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ("SU", music.search_field);
  ASSERT_EQ(1u, music.notes.size());
  std::vector<std::string> tree;
  // Unlike the narrower relation, the tree descends through the levels, with a term's own narrower
  // terms right after it: Comic operas comes between Operas and Songs. The starting term is not
  // part of the result.
  ASSERT_TRUE(NarrowerTree(*db_, music.id, &tree).ok());
  EXPECT_EQ((std::vector<std::string>{"Operas", "Comic operas", "Songs"}), tree);

  std::vector<std::string> words;
  // The given text is a starting place in the word list and not a filter: from \"oper\" the three
  // words run on to songs.
  ASSERT_TRUE(PermutedWords(*db_, "oper", true, 3, &words).ok());
  EXPECT_EQ((std::vector<std::string>{"opera", "operas", "songs"}), words);
  std::vector<PermutedTerm> terms;
  ASSERT_TRUE(PermutedTerms(*db_, "operas", &terms).ok());
  ASSERT_EQ(2u, terms.size());
  EXPECT_EQ("Comic operas", terms[0].term);
  EXPECT_EQ("Operas", terms[1].term);
  // The vector still holds the two terms of the previous call, so a size of 1 also checks that the
  // call replaces its contents. The term found points to Operas through see.
  ASSERT_TRUE(PermutedTerms(*db_, "opera", &terms).ok());
  ASSERT_EQ(1u, terms.size());
  EXPECT_EQ("Operas", terms[0].see);
  std::vector<Subheading> level0;
  ASSERT_TRUE(Subheadings(*db_, 0, &level0).ok());
  ASSERT_EQ(2u, level0.size());
  EXPECT_EQ("HI", level0[0].abbreviation);
}

TEST_F(EngineSearch, GuideTopicsAreNumberedFromOne) {
  std::vector<GuideTopic> topics;
  // A line starting with @@ opens a topic with its type and title, and the lines below become its
  // text without the final line break. The number used for lookup is the position in the list:
  // topic 2 has type 8.
  ASSERT_TRUE(ParseGuide("@@ 6 Searching\nType words.\n@@ 8 Limits\nUse in.\n", "g", &topics).ok());
  ASSERT_TRUE(LoadGuide(*db_, topics).ok());
  GuideTopic t;
  ASSERT_TRUE(GuideTopicByNumber(*db_, 2, &t).ok());
  EXPECT_EQ(8, t.type);
  EXPECT_EQ("Limits", t.title);
  EXPECT_EQ("Use in.", t.text);
  EXPECT_EQ(StatusCode::kNotFound, GuideTopicByNumber(*db_, 3, &t).code());
  // The three faults are text before the first heading, a type that is not a number and a heading
  // without a title.
  const char* kBad[] = {"text first\n@@ 6 T\n", "@@ x Title\n", "@@ 6\n"};
  for (const char* bad : kBad) EXPECT_FALSE(ParseGuide(bad, "g", &topics).ok()) << bad;
}

TEST(QxUrl, RoundTripsAndSplitsLists) {
  // Encoding puts a backslash before parentheses and backslashes in a body. A comma with an empty
  // body is an ordinary part, written \",()\", and it divides the URLs of a list.
  const struct {
    std::vector<QxPart> parts;
    const char* encoded;
  } kCases[] = {
      {{{'I', "OPERA"}, {'J', "12"}}, "I(OPERA)J(12)"},
      {{{'I', "OPERA"}, {'F', "(verdi OR puccini) in AU"}, {'J', "3"}},
       "I(OPERA)F(\\(verdi OR puccini\\) in AU)J(3)"},
      {{{'W', "a\\b"}}, "W(a\\\\b)"},
      {{{'M', "text/x-sgml"}, {'L', ""}}, "M(text/x-sgml)L()"},
      {{{'I', "A"}, {',', ""}, {'I', "B"}}, "I(A),()I(B)"},
  };
  for (const auto& c : kCases) {
    QxUrl url;
    for (const QxPart& p : c.parts) url.Add(p.code, p.body);
    EXPECT_EQ(c.encoded, url.Encode());
    QxUrl back;
    ASSERT_TRUE(QxUrl::Decode(c.encoded, &back).ok()) << c.encoded;
    // Sizes are compared first because the loop below indexes both part lists together.
    ASSERT_EQ(c.parts.size(), back.parts().size());
    for (std::size_t i = 0; i < c.parts.size(); ++i)
      EXPECT_EQ(c.parts[i].body, back.parts()[i].body) << c.encoded;
  }
  QxUrl hand;
  // Decoding also takes bare parentheses if they balance, so a hand-written body comes through
  // unchanged although Encode would have escaped them.
  ASSERT_TRUE(QxUrl::Decode("F((a OR b) AND c)J(1)", &hand).ok());
  EXPECT_EQ("(a OR b) AND c", hand.Body('F'));
  QxUrl list;
  // The trailing separator does not start a further URL: two come out, not an empty third.
  ASSERT_TRUE(QxUrl::Decode("I(A)J(1),()I(B)J(2),()", &list).ok());
  std::vector<QxUrl> urls = list.Split();
  ASSERT_EQ(2u, urls.size());
  EXPECT_EQ("B", urls[1].Body('I'));
  // These are an unclosed body, a body without a code, a code without an opening parenthesis, a
  // closing one too many and a digit as the code.
  const char* kBad[] = {"I(OPERA", "(x)", "IOPERA)", "I(a))", "1(x)"};
  for (const char* bad : kBad) EXPECT_FALSE(QxUrl::Decode(bad, &list).ok()) << bad;
}

TEST_F(EngineSearch, SgmlDocumentsGiveAStructureIndexAndATableOfContents) {
  // This test creates a second database from its own definition, next to the fixture's one in the
  // same directory.
  auto db = test::CreateFromDefinition(dir_, test::ReadData("sgml.def"), "sgml.db");
  TaggedSource source(
      "AN: D1\nTI: Doc\nFT: <doc><title>Guide</title><sec><title>One</title><p>x</p></sec>"
      "<sec><title>Two</title><sec><title>Two A</title></sec></sec>"
      "<sec><sec><title>Three A</title></sec><sec><title>Three B</title></sec></sec></doc>\n",
      "docs.txt");
  LoadResult result;
  ASSERT_TRUE(LoadRecords(*db, source, LoadOptions(), &result).ok());
  // The documents are indexed in a separate step after loading, and the structure and contents
  // calls below read what it builds.
  ASSERT_TRUE(IndexDocuments(*db).ok());
  std::vector<StructureElement> elements;
  ASSERT_TRUE(StructureIndex(*db, &elements).ok());
  ASSERT_EQ(4u, elements.size());
  EXPECT_EQ("Section", elements[2].long_name);
  TocEntry top;
  ASSERT_TRUE(TocEntryOfRecord(*db, 1, &top).ok());
  EXPECT_EQ("Guide", top.text);
  std::vector<TocEntry> level;
  ASSERT_TRUE(TocChildren(*db, top.id, &level).ok());
  // A section without a title puts its titled subsections on its own level.
  ASSERT_EQ(4u, level.size());
  EXPECT_EQ("Two", level[1].text);
  EXPECT_EQ("Three A", level[2].text);
  EXPECT_EQ("Three B", level[3].text);
  EXPECT_EQ(kNoRecord, level[1].record);
  std::vector<TocEntry> below;
  ASSERT_TRUE(TocChildren(*db, level[1].id, &below).ok());
  ASSERT_EQ(2u, below.size());
  // Two contains one titled subsection but has two children: an entry of type 2 comes first and
  // the subsection follows it.
  EXPECT_EQ(2, below[0].type);
  EXPECT_EQ("Two A", below[1].text);
  std::string body, type;
  ASSERT_TRUE(ReadDocument(*db, 1, "FT", &body, &type).ok());
  EXPECT_EQ("text/x-sgml", type);
  NamedDocument dtd{"doc.dtd", "text/plain", "<!ELEMENT doc - - (title, sec*)>"};
  ASSERT_TRUE(StoreNamedDocument(*db, dtd).ok());
  NamedDocument back;
  ASSERT_TRUE(FindNamedDocument(*db, "doc.dtd", &back).ok());
  EXPECT_EQ(dtd.body, back.body);
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST(Catalog, SortsByAFieldAndListsTheDatabasesOfADirectory) {
  test::TempDir dir;
  auto db = test::FixtureDatabase(dir);
  SearchOutcome out;
  // This query finds all six records: cat* gives A1 A2 A4 A6 and operas adds A3 and A5. The sort
  // tables therefore list the whole fixture.
  ASSERT_TRUE(RunSearch(*db, "cat* OR operas", {}, &out).ok());
  const struct {
    const char* field;
    bool ascending;
    const char* expected;
  } kCases[] = {
      {"AU", true, "A5 A2 A6 A4 A1 A3"},
      {"PY", false, "A4 A3 A2 A6 A1 A5"},
      {"CN", true, "A3 A1 A2 A4 A5 A6"},
  };
  for (const auto& c : kCases) {
    std::vector<RecordId> sorted;
    ASSERT_TRUE(SortRecords(*db, out.records, c.field, c.ascending, &sorted).ok());
    // The sorted ids go into a ResultSet just to reuse the accession printer. This relies on the
    // set keeping the order it is given.
    EXPECT_EQ(c.expected, test::Accessions(*db, ResultSet(sorted.begin(), sorted.end())))
        << c.field;
  }
  std::vector<RecordId> sorted;
  EXPECT_FALSE(SortRecords(*db, out.records, "XX", true, &sorted).ok());
  // The connection is closed before the directory is scanned, so the scan meets the database file
  // with no other user.
  db.reset();
  {
    // The inner block closes the stream, which writes the text to disk before the scan reads the
    // file.
    std::ofstream junk(dir.File("junk.db"));
    junk << "not a database";
  }
  std::vector<CatalogEntry> entries;
  std::vector<std::string> skipped;
  // A file that is not a database does not fail the scan. It is listed in skipped, and the valid
  // database is still found.
  ASSERT_TRUE(FindDatabases(dir.File(""), &entries, &skipped).ok());
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("FIX", entries[0].id);
  EXPECT_EQ(1u, skipped.size());
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST(ThesaurusFromHeadings, PutsEachHeadingUnderItsMainHeading) {
  test::TempDir dir;
  auto db = test::FixtureDatabase(dir);
  std::vector<ThesaurusEntry> entries;
  ASSERT_TRUE(EntriesFromHeadings(*db, "SU", &entries).ok());
  ASSERT_TRUE(LoadThesaurus(*db, entries, {}).ok());
  // The part before \" -- \" becomes the broader term. The final period of \"Stories, plots,
  // etc.\" is dropped here, although browsing the SU index shows it. Dogs has to be found with an
  // empty list, which differs from not being found at all.
  const struct {
    const char* term;
    Relation r;
    std::vector<std::string> expected;
  } kCases[] = {
      {"Operas", Relation::kNarrower, {"Operas -- France", "Operas -- Stories, plots, etc"}},
      {"Cats -- Behavior", Relation::kBroader, {"Cats"}},
      {"Dogs", Relation::kBroader, {}},
  };
  for (const auto& c : kCases) {
    TermInfo info;
    bool found = false;
    ASSERT_TRUE(LookupTerm(*db, c.term, &info, &found).ok());
    ASSERT_TRUE(found) << c.term;
    EXPECT_EQ("SU", info.search_field);
    std::vector<std::string> out;
    ASSERT_TRUE(RelatedTerms(*db, info.id, c.r, &out).ok());
    EXPECT_EQ(c.expected, out) << c.term;
  }
  // The source field matters: SU is accepted above, while TI is refused with an error.
  EXPECT_FALSE(EntriesFromHeadings(*db, "TI", &entries).ok());
}

}  // namespace
}  // namespace qdb
