// query_parser_test.cc: the retrieval language: operators, precedence,
// field limits, truncation, references and error positions.
#include <gtest/gtest.h>

#include "qdb/engine/Query.h"

namespace qdb {
namespace {

// Parses short queries and compares either the tree written out by DescribeQuery or the place of
// the error. The written form puts brackets around each operation, so it shows how operators
// group: AND binds tighter than OR, while AND, NOT and WITH group from left to right. A field
// limit on a bracket moves to the terms inside that have none of their own. The last test goes
// just past the limits on depth, terms and length.
TEST(QueryParser, ReadsOperatorsPrecedenceLimitsAndTruncation) {
  const struct {
    const char* query;
    const char* parsed;
  } kCases[] = {
      {"cat", "\"cat\""},
      {"cat sat mat", "\"cat sat mat\""},
      {"\"the cat\"", "\"the cat\""},
      {"'term-'", "\"term-\""},
      {"opera*", "\"opera\"*"},
      {"cat AND dog", "(\"cat\" AND \"dog\")"},
      {"cat and dog or mat", "((\"cat\" AND \"dog\") OR \"mat\")"},
      {"cat OR dog AND mat", "(\"cat\" OR (\"dog\" AND \"mat\"))"},
      {"cat NOT dog AND mat", "((\"cat\" NOT \"dog\") AND \"mat\")"},
      {"cat WITH dog AND mat", "((\"cat\" WITH \"dog\") AND \"mat\")"},
      {"cat NEAR dog", "(\"cat\" NEAR5 \"dog\")"},
      {"cat NEAR2 dog NEAR2 mat", "(\"cat\" NEAR2 \"dog\" NEAR2 \"mat\")"},
      {"cat in TI", "\"cat\" in TI"},
      {"cat in TI,AB", "\"cat\" in TI,AB"},
      {"(cat OR dog) in TI", "(\"cat\" in TI OR \"dog\" in TI)"},
      {"(cat in AU OR dog) in TI", "(\"cat\" in AU OR \"dog\" in TI)"},
      {"PY > 1990", "PY>1990"},
      {"PY>=1990", "PY>=1990"},
      {"PY=1990-1995", "PY=1990-1995"},
      {"LA=english", "LA=english"},
      {"#1 AND #3", "(#1 AND #3)"},
      {"(#1 OR cat) NOT #2", "((#1 OR \"cat\") NOT #2)"},
      {"  cat  ", "\"cat\""},
  };
  for (const auto& c : kCases) {
    ParsedQuery q = ParseQuery(c.query);
    ASSERT_TRUE(q.ok()) << c.query << ": " << q.error().text;
    EXPECT_EQ(c.parsed, DescribeQuery(*q.root())) << c.query;
  }
}

TEST(QueryParser, ReportsTheFailingPartOfABadQuery) {
  // Positions count from 0 and mark the part at fault. In "cat OR OR dog" that is the first OR, at
  // 4 with length 2; an unclosed bracket or quote is marked where it opens.
  const struct {
    const char* query;
    std::size_t start, length;
  } kCases[] = {
      {"cat AND", 4, 3},
      {"(cat OR dog", 0, 1},
      {"PY > abc", 5, 3},
      {"", 0, 0},
      {"AND cat", 0, 3},
      {"cat OR OR dog", 4, 2},
      {"cat )", 4, 1},
      {"()", 0, 1},
      {"\"open phrase", 0, 1},
      {"cat in", 4, 2},
      {"#x AND cat", 0, 2},
      {"ca*t", 0, 4},
      {"(cat OR dog) WITH mat", 13, 4},
      {"PY=1995-1990", 3, 9},
      {"cat , dog", 4, 1},
      {"= 3", 0, 1},
  };
  for (const auto& c : kCases) {
    ParsedQuery q = ParseQuery(c.query);
    ASSERT_FALSE(q.ok()) << c.query;
    EXPECT_FALSE(q.error().text.empty()) << c.query;
    EXPECT_EQ(c.start, q.error().start) << c.query << ": " << q.error().text;
    EXPECT_EQ(c.length, q.error().length) << c.query << ": " << q.error().text;
  }
}

TEST(QueryParser, DeepNestingIsAnErrorNotACrash) {
  std::string deep(4000, '(');
  deep += "cat";
  deep += std::string(4000, ')');
  ParsedQuery q = ParseQuery(deep);
  ASSERT_FALSE(q.ok());
  // Brackets at offsets 0 to kMaxDepth - 1 are accepted, so the first one too many is at offset
  // kMaxDepth.
  EXPECT_EQ(static_cast<std::size_t>(kMaxDepth), q.error().start);
  std::string many;
  // The loop includes kMaxTerms itself and so writes one term more than allowed.
  for (int i = 0; i <= kMaxTerms; ++i) many += (i ? " OR w" : "w") + std::to_string(i);
  EXPECT_FALSE(ParseQuery(many).ok());
  EXPECT_FALSE(ParseQuery(std::string(kMaxQueryBytes + 1, 'a')).ok());
}

}  // namespace
}  // namespace qdb
