// loader_test.cc: loading the real Library of Congress samples, broken
// inputs (clear errors, nothing half-loaded) and resuming a stopped load.
#include <gtest/gtest.h>

#include <fstream>

#include "qdb/engine/IndexBrowse.h"
#include "qdb/engine/Search.h"
#include "qdb/engine/Thesaurus.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb {
namespace {

// Loads tagged text and MARC samples into new databases, then checks the result through record
// counts, searches and index browsing. Each case has its own temporary directory, so no count
// carries over from another; only the resume test loads several times into one database, and there
// the order of the loads matters. Failure cases choose a small batch size, so that the number of
// records left shows which batches were written. The last tests cover errors in definition texts
// and in opening files that are not databases.
const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";

// The two files are joined into a single definition text, the shared fields after the database's
// own part.
std::string LocDefinition() {
  return test::ReadData("../../../../site/databases/loc-opera.def") +
         test::ReadData("../../../../site/databases/loc-fields.inc");
}

// The map is parsed against a database, so that must be created from LocDefinition first. EXPECT
// is used because ASSERT cannot return from a function that has a result.
std::vector<MapRule> LocMap(const Database& db) {
  std::vector<MapRule> rules;
  Status s =
      ParseFieldMap(test::ReadData("../../../../site/databases/loc-marc.fieldmap"), db, &rules);
  EXPECT_TRUE(s.ok()) << s.message();
  return rules;
}

TEST(Loader, LoadsTheRealMarcSamples) {
  const struct {
    const char* file;
    // The number of records in the database after the load, so two records with the same key would
    // count once.
    std::uint64_t records;
    const char* query;
    std::size_t hits;
  } kCases[] = {
      {"marcxml/collection-opera-43.xml.gz", 42, "opera* in TI", 4},
      {"marc21/sample-marc.gz", 24, "computer in TI", 9},
  };
  for (const auto& c : kCases) {
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, LocDefinition());
    std::string data;
    // ReadInputFile unpacks the gzip data, and the source gets plain bytes. MarcSource is not told
    // whether they are MARCXML or ISO 2709; both samples go through the same call.
    ASSERT_TRUE(ReadInputFile(kSamples + c.file, &data).ok()) << c.file;
    MarcSource source(std::move(data), c.file, LocMap(*db));
    LoadResult result;
    Status s = LoadRecords(*db, source, LoadOptions(), &result);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(c.records, test::Count(*db)) << c.file;
    SearchOutcome out;
    ASSERT_TRUE(RunSearch(*db, c.query, {}, &out).ok());
    EXPECT_EQ(c.hits, out.records.size()) << c.file;
  }
}

TEST(Loader, MakesAThesaurusFromTheSubjectAuthorities) {
  test::TempDir dir;
  auto db = test::CreateFromDefinition(dir, LocDefinition());
  std::string data;
  ASSERT_TRUE(ReadInputFile(kSamples + "marcxml/collection-subjmrc.xml.gz", &data).ok());
  MarcReader reader(std::move(data), "subjmrc");
  std::vector<ThesaurusEntry> entries;
  // The authority records become entries in memory first; the database sees them only in
  // LoadThesaurus.
  ASSERT_TRUE(ThesaurusFromMarc(reader, &entries).ok());
  EXPECT_EQ(20u, entries.size());
  ASSERT_TRUE(LoadThesaurus(*db, entries, {}).ok());
  TermInfo term;
  bool found = false;
  // Status and found are separate results, so both are checked before term.id is used for the
  // related terms.
  ASSERT_TRUE(LookupTerm(*db, "colonization", &term, &found).ok());
  ASSERT_TRUE(found);
  std::vector<std::string> used_for;
  ASSERT_TRUE(RelatedTerms(*db, term.id, Relation::kUsedFor, &used_for).ok());
  EXPECT_FALSE(used_for.empty());
}

TEST(Loader, BrokenInputStopsWithAClearErrorAndLeavesTheBatchUnwritten) {
  std::string good;
  for (int i = 1; i <= 12; ++i)
    good += "AN: R" + std::to_string(i) + "\nTI: Title " + std::to_string(i) + "\n\n";
  const struct {
    std::string tail;
    const char* message;
    std::uint64_t left;
  } kCases[] = {
      {"AN: X\nZZ: unknown field\n", "fixture.txt record 13 (line 37): unknown field \"ZZ\"", 10},
      {"AN: X\nno colon here\n", "fixture.txt record 13 (line 38): expected \"TAG: value\"", 10},
      {"  continuation first\n",
       "fixture.txt record 13 (line 37): continuation line before any field", 10},
      {"AN: X\n*F: a set\n", "fixture.txt record 13 (line 38): bad tag \"*F\"", 10},
      {"AN: X\nT!: bad tag\n", "fixture.txt record 13 (line 38): bad tag \"T!\"", 10},
      {"AN: X\nFT@: /etc/passwd\n",
       "fixture.txt record 13 (line 38): file values are not allowed here", 10},
  };
  for (const auto& c : kCases) {
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
    TaggedSource source(good + c.tail, "fixture.txt");
    LoadOptions options;
    // With batches of 5, records 1 to 10 are written as two full batches. R11 and R12 are in the
    // third batch with the bad record and are lost with it, which leaves 10.
    options.batch_size = 5;
    LoadResult result;
    Status s = LoadRecords(*db, source, options, &result);
    ASSERT_FALSE(s.ok()) << c.tail;
    EXPECT_EQ(c.message, s.message());
    EXPECT_EQ(c.left, test::Count(*db)) << c.tail;
    SearchOutcome out;
    // Every good title holds the word, so the hits must equal the record count. A difference would
    // mean that the index was written without its records or the other way round.
    ASSERT_TRUE(RunSearch(*db, "title", {}, &out).ok());
    EXPECT_EQ(c.left, out.records.size()) << "index and records out of step";
  }
}

TEST(Loader, BrokenMarcNamesTheRecordAndKeepsEarlierBatches) {
  std::string iso;
  ASSERT_TRUE(ReadInputFile(kSamples + "marc21/sample-marc.gz", &iso).ok());
  std::size_t third = 0;
  // The byte 1D ends an ISO 2709 record. After three rounds the offset is just past the third
  // record, where the damaged fourth one is attached.
  for (int i = 0; i < 3; ++i) third = iso.find('\x1d', third) + 1;
  const struct {
    std::string data;
    const char* message;
    std::uint64_t left;
  } kCases[] = {
      {iso.substr(0, third) + "00xyz" + std::string(40, ' '),
       "bad.mrc record 4: record length \"00xyz\" is not a number", 2},
      {iso.substr(0, third) + iso.substr(third, 100), "bad.mrc record 4: record says", 2},
      {"<collection><record><datafield tag=\"24\"/></record></collection>",
       "bad.mrc record 1: field tag \"24\" is not three characters", 0},
      {"<collection><record>", "bad.mrc record 1 (line 1): the input ends inside an element", 0},
      {"<collection><record><leader>00000nam a2200000   4500</leader></record></collection>",
       "bad.mrc record 1: the record has no fields", 0},
  };
  for (const auto& c : kCases) {
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, LocDefinition());
    SCOPED_TRACE(c.message);
    MarcSource source(c.data, "bad.mrc", LocMap(*db));
    LoadOptions options;
    // Records 1 and 2 form a written batch; record 3 waits in the next one and is dropped when
    // record 4 fails, so 2 are left. The XML cases fail at their first record and leave 0.
    options.batch_size = 2;
    LoadResult result;
    Status s = LoadRecords(*db, source, options, &result);
    ASSERT_FALSE(s.ok());
    // Only the start of the message is compared, since the case with the cut record leaves out the
    // byte counts that follow.
    EXPECT_EQ(0u, s.message().find(c.message)) << s.message();
    EXPECT_EQ(c.left, test::Count(*db));
  }
}

TEST(Loader, AnInterruptedLoadResumesWhereItStopped) {
  test::TempDir dir;
  auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
  std::string text;
  for (int i = 1; i <= 25; ++i)
    text += "AN: R" + std::to_string(i) + "\nTI: Title " + std::to_string(i) + "\n\n";
  LoadOptions options;
  options.batch_size = 4;
  options.source_key = "/data/records.txt";
  // Two batches of 4 stop the load after 8 records with kAborted, which stands in for an
  // interruption.
  options.max_batches = 2;
  LoadResult result;
  TaggedSource first(text, "records.txt");
  EXPECT_EQ(StatusCode::kAborted, LoadRecords(*db, first, options, &result).code());
  EXPECT_EQ(8u, test::Count(*db));
  // Zero lifts the limit on batches, so this load can run to the end.
  options.max_batches = 0;
  TaggedSource second(text, "records.txt");
  ASSERT_TRUE(LoadRecords(*db, second, options, &result).ok());
  // The new source starts again at R1, and the 8 stored records are passed over, not replaced. The
  // other 17 are added, which makes 25.
  EXPECT_EQ(8u, result.skipped);
  EXPECT_EQ(17u, result.added);
  EXPECT_EQ(0u, result.replaced);
  EXPECT_EQ(25u, test::Count(*db));
  // A finished load read again replaces every record in place.
  TaggedSource third(text, "records.txt");
  ASSERT_TRUE(LoadRecords(*db, third, options, &result).ok());
  // All 25 are replaced and none skipped, so a finished load leaves no resume position behind.
  EXPECT_EQ(25u, result.replaced);
  EXPECT_EQ(25u, test::Count(*db));
}

// Index terms of TI and AU as "display/postings", in index order.
std::string TermList(Database& db) {
  std::string out;
  for (const char* field : {"TI", "AU"}) {
    std::vector<IndexTerm> terms;
    bool exact = false;
    // An empty start term begins at the front of the index. The limit of 50 is well above what the
    // test records produce, so the list is complete.
    Status s = BrowseIndex(db, {field}, "", BrowseDirection::kForward, 50, &terms, &exact);
    EXPECT_TRUE(s.ok()) << s.message();
    for (const IndexTerm& t : terms)
      out += (out.empty() ? "" : " ") + t.display + "/" + std::to_string(t.postings);
  }
  return out;
}

std::string Found(Database& db, const std::string& query) {
  SearchOutcome out;
  Status s = RunSearch(db, query, SearchHistory(), &out);
  EXPECT_TRUE(s.ok()) << s.message();
  return test::Accessions(db, out.records);
}

TEST(Loader, ReplacedRecordsLeaveExactTermCountsInAnyBatching) {
  // R1 is replaced within the load; a record without accession number gets
  // its id; "tart" and "Poe" live only in R1's first version.
  const std::string text =
      "AN: R1\nTI: Red apple tart apple\nAU: Poe, Edgar\n\n"
      "AN: R2\nTI: Red pear\nAU: Doe, Jane\n\n"
      "TI: Apple crumble\n\n"
      "AN: R1\nTI: Green apple\nAU: Doe, Jane\n\n";
  // Counts after the replacement: apple is in the new R1 and in the crumble record, red only in
  // R2, and Doe, Jane in R2 and the new R1. Postings left from the first R1 would show as red/2
  // and as entries for tart and Poe.
  const char* kTerms = "apple/2 crumble/1 green/1 pear/1 red/1 Doe, Jane/2";
  // The two versions of R1 are records 1 and 4. Sizes 1, 2 and 3 put them in different batches, so
  // the old one is already written; size 10 keeps both in one batch, where the replacement must
  // work on unwritten data.
  for (std::size_t batch : {1, 2, 3, 10}) {
    SCOPED_TRACE("batch size " + std::to_string(batch));
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
    LoadOptions options;
    options.batch_size = batch;
    LoadResult result;
    TaggedSource source(text, "records.txt");
    ASSERT_TRUE(LoadRecords(*db, source, options, &result).ok());
    // Four records are read, but the second R1 counts as replaced, which leaves three added.
    EXPECT_EQ(3u, result.added);
    EXPECT_EQ(1u, result.replaced);
    EXPECT_EQ(kTerms, TermList(*db));
    EXPECT_EQ("R1 3", Found(*db, "apple"));
    EXPECT_EQ("R2", Found(*db, "red"));
    EXPECT_EQ("", Found(*db, "tart"));
    EXPECT_EQ("R1", Found(*db, "Doe in AU AND green"));
  }
}

TEST(Definition, BadDefinitionsNameTheLine) {
  // Faults tied to a line give its number; a missing id or an unknown set member is named without
  // one. Flags are compared as whole words, so a known flag with more text after it is refused,
  // and ti clashes with TI because case is ignored.
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"[field TI]\n", "definition: [database] needs an id of 1 to 16 characters"},
      {"[database]\nid = X\n[field TI]\nflags = shiny\n",
       "definition line 4: unknown flag \"shiny\""},
      {"[database]\nid = X\n[field TI]\nflags = searchable-and-more\n",
       "definition line 4: unknown flag \"searchable-and-more\""},
      {"[database]\nid = X\n[field T I]\n", "definition line 3: bad field name \"T I\""},
      {"[database]\nid = X\n[field TI]\n[field ti]\n", "definition line 4: field ti defined twice"},
      {"[database]\nid = X\n[field *A]\nmembers = TI\n",
       "definition: field set *A names unknown field TI"},
      {"id = X\n", "definition line 1: key outside a section"},
      {"[database\n", "definition line 1: section header without \"]\""},
      {"[database]\nid = X\n[field TI]\nindex = 7\n",
       "definition line 4: index must be 0, 1, 2 or 3"},
  };
  for (const auto& c : kCases) {
    Definition def;
    Status s = ParseDefinition(c.text, &def);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(c.message, s.message());
  }
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST(Database, OpeningSomethingElseSaysWhatItIs) {
  test::TempDir dir;
  {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before Open reads it.
    std::ofstream(dir.File("junk.db"))
        << "not a database at all, but long enough to have a header......";
  }
  { std::ofstream(dir.File("empty.db")); }
  // A missing file and an unusable one have different codes, and an empty file counts as corrupt,
  // not as a new database.
  const struct {
    std::string path;
    StatusCode code;
  } kCases[] = {
      {dir.File("missing.db"), StatusCode::kNotFound},
      {dir.File("junk.db"), StatusCode::kCorrupt},
      {dir.File("empty.db"), StatusCode::kCorrupt},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Database> db;
    Status s = Database::Open(c.path, true, &db);
    EXPECT_EQ(c.code, s.code()) << c.path << ": " << s.message();
    EXPECT_NE(std::string::npos, s.message().find(c.path)) << s.message();
  }
}

}  // namespace
}  // namespace qdb
