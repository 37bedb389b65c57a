// facets_test.cc: counts of a result set by field values, and the queries
// that narrow a search to one value.
#include "qdb/engine/Facets.h"

#include <gtest/gtest.h>

#include "qdb/engine/Search.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb {
namespace {

// Checks how the records of a result set are counted by field value, and that the query made for a
// value finds those records again. Tagged records are loaded into a new database for each test, a
// search or a list of ids gives the set, CountFacets counts it, and FacetQuery turns a value back
// into a search. The facet flag in the definition marks the fields counted by default.
constexpr const char* kDefinition =
    "[database]\nid = FAC\n"
    "[field TI]\nflags = all searchable showable\n"
    "[field AU]\nindex = 3\nflags = all searchable showable facet\n"
    "[field PY]\nflags = all searchable showable range facet\n"
    "[field SU]\nindex = 3\nflags = all searchable showable facet\n"
    "[field AN]\nflags = searchable\n"
    "[field *S]\nmembers = TI,AU\n";

// R1 and R2 spell Verdi differently in case and final stop, R1 repeats Operas in another case, and
// R4 has no usable year.
constexpr const char* kRecords =
    "AN: R1\nTI: One\nAU: Verdi, Giuseppe, 1813-1901.\nAU: Boito, Arrigo\nPY: c1952.\n"
    "SU: Operas\nSU: operas\n\n"
    "AN: R2\nTI: Two\nAU: verdi, giuseppe, 1813-1901\nPY: 1952\nSU: Operas -- Scores\n\n"
    "AN: R3\nTI: Three\nAU: Puccini, Giacomo\nPY: 1960\nSU: Operas\n\n"
    "AN: R4\nTI: Four\nAU: Boito, Arrigo\nPY: [n.d.]\n\n";

class Facets : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::CreateFromDefinition(dir_, kDefinition);
    TaggedSource source(kRecords, "records.txt");
    LoadResult result;
    Status s = LoadRecords(*db_, source, LoadOptions(), &result);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  // Each title is one word of its own, so this query finds all four records.
  ResultSet All() {
    SearchOutcome out;
    EXPECT_TRUE(RunSearch(*db_, "one OR two OR three OR four", {}, &out).ok());
    return out.records;
  }
  static std::string Show(const Facet& f) {
    std::string s;
    for (const FacetValue& v : f.values) s += v.value + "=" + std::to_string(v.count) + ";";
    return s;
  }
  // dir_ is declared before db_, so the database is destroyed before its directory is removed.
  test::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(Facets, FlaggedFieldsAreTheDefault) {
  EXPECT_EQ((std::vector<std::string>{"AU", "PY", "SU"}), FacetFields(db_->fields()));
}

// Values that differ only in case or a final stop share a key, and R1's Operas and operas add one,
// not two. Boito and Verdi tie at 2 and come in alphabetical order, while [n.d.] yields no year at
// all.
TEST_F(Facets, CountsEachRecordOncePerValueByKey) {
  std::vector<Facet> facets;
  ASSERT_TRUE(CountFacets(*db_, All(), {}, 10, &facets).ok());
  ASSERT_EQ(3u, facets.size());
  EXPECT_EQ("Boito, Arrigo=2;Verdi, Giuseppe, 1813-1901=2;Puccini, Giacomo=1;", Show(facets[0]));
  EXPECT_EQ("1952=2;1960=1;", Show(facets[1]));
  EXPECT_EQ("Operas=2;Operas -- Scores=1;", Show(facets[2]));
  EXPECT_EQ(3u, facets[0].total);
}

// The total counts distinct values before the cut: three authors, though one is returned.
TEST_F(Facets, LimitKeepsTheLargestAndTellsTheTotal) {
  std::vector<Facet> facets;
  ASSERT_TRUE(CountFacets(*db_, All(), {"AU"}, 1, &facets).ok());
  ASSERT_EQ(1u, facets.size());
  EXPECT_EQ("Boito, Arrigo=2;", Show(facets[0]));
  EXPECT_EQ(3u, facets[0].total);
}

TEST_F(Facets, SparseAndDenseSetsCountTheSame) {
  // {1, 4} is read record by record, {1..4} with one scan; ids without a
  // record are passed over either way.
  std::vector<Facet> sparse, dense;
  // Record 1 gives both names and record 4 gives Boito again; 900 adds nothing.
  ASSERT_TRUE(CountFacets(*db_, {1, 4, 900}, {"AU"}, 10, &sparse).ok());
  EXPECT_EQ("Boito, Arrigo=2;Verdi, Giuseppe, 1813-1901=1;", Show(sparse[0]));
  ASSERT_TRUE(CountFacets(*db_, {1, 2, 3, 4, 5}, {"AU"}, 10, &dense).ok());
  EXPECT_EQ("Boito, Arrigo=2;Verdi, Giuseppe, 1813-1901=2;Puccini, Giacomo=1;", Show(dense[0]));
}

// An empty set still gives one facet per field, with no values. An unknown field and the group *S
// are refused.
TEST_F(Facets, EmptySetAndBadFields) {
  std::vector<Facet> facets;
  ASSERT_TRUE(CountFacets(*db_, {}, {}, 10, &facets).ok());
  ASSERT_EQ(3u, facets.size());
  EXPECT_TRUE(facets[0].values.empty());
  EXPECT_FALSE(CountFacets(*db_, All(), {"XX"}, 10, &facets).ok());
  EXPECT_FALSE(CountFacets(*db_, All(), {"*S"}, 10, &facets).ok());
}

TEST_F(Facets, NarrowingQueriesFindTheCountedRecords) {
  std::vector<Facet> facets;
  ResultSet all = All();
  ASSERT_TRUE(CountFacets(*db_, all, {}, 10, &facets).ok());
  for (const Facet& facet : facets) {
    const Field* field = db_->fields().Find(facet.field);
    for (const FacetValue& v : facet.values) {
      std::string query = FacetQuery(*field, v.value);
      SearchOutcome out;
      ASSERT_TRUE(RunSearch(*db_, query, {}, &out).ok()) << query << ": " << out.error.text;
      // A phrase also finds longer headings that hold it ("Operas --
      // Scores" for "Operas"): never fewer records than counted.
      std::size_t found = Intersect(out.records, all).size();
      // Operas was counted in R1 and R3, but the phrase also matches Operas -- Scores in R2,
      // making 3.
      if (facet.field == "SU" && v.value == "Operas")
        EXPECT_EQ(3u, found);
      else
        EXPECT_EQ(v.count, found) << query;
    }
  }
}

// Punctuation is dropped, so a quote in a value can't close the phrase, and OR and in stay plain
// words inside it. A value with no word or year gives an empty query, which isn't run.
TEST_F(Facets, NarrowingQueryCarriesOnlyWords) {
  const Field* au = db_->fields().Find("AU");
  const Field* py = db_->fields().Find("PY");
  const struct {
    const Field* field;
    const char* value;
    const char* query;
  } kCases[] = {
      {au, "Verdi, Giuseppe", "\"Verdi Giuseppe\" in AU"},
      {au, "x\" OR (y) in TI #1", "\"x OR y in TI 1\" in AU"},
      {au, "--- ...", ""},
      {py, "c1952.", "PY=1952"},
      {py, "[n.d.]", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.query, FacetQuery(*c.field, c.value)) << c.value;
    if (*c.query) {
      SearchOutcome out;
      EXPECT_TRUE(RunSearch(*db_, c.query, {}, &out).ok()) << c.query << ": " << out.error.text;
    }
  }
}

}  // namespace
}  // namespace qdb
