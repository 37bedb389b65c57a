// query_map_test.cc: RPN (written as PQF) and CQL queries in the retrieval
// language, and the diagnostics of what cannot be written.
#include <gtest/gtest.h>
#include <yaz/pquery.h>

#include "qdb/engine/Definition.h"
#include "qdb/engine/Query.h"
#include "qdb/z3950/QueryMap.h"

namespace qdb::z3950 {
namespace {

// Translates PQF and CQL queries against a small table of fields and compares the resulting text,
// or the diagnostic code, with tables of cases. Each translated query also goes through
// ParseQuery, so the expected text is known to be valid in the retrieval language. Only PY has the
// range flag, which the comparison cases rely on. The fixture builds the field table and the map
// once per test.
FieldTable Fields() {
  Definition def;
  EXPECT_TRUE(
      ParseDefinition("[database]\nid = X\nbib1.NT = 500\n"
                      "[field TI]\nflags = searchable\n[field AU]\nflags = searchable\n"
                      "[field PY]\nflags = searchable range\n[field NT]\nflags = searchable\n",
                      &def)
          .ok());
  return FieldTable(def.fields);
}

class Map : public ::testing::Test {
 protected:
  // fields_ is declared before map_ and so exists when map_ is built from it. Use 501 is given to
  // ZZ, which is not in the table, to get a mapping without a field.
  Map() : fields_(Fields()), map_(fields_, {{"bib1.NT", "500"}, {"bib1.ZZ", "501"}}) {}
  bool Rpn(const char* pqf, std::string* out, Diagnostic* diag) {
    ODR odr = odr_createmem(ODR_DECODE);
    YAZ_PQF_Parser parser = yaz_pqf_create();
    Z_RPNQuery* q = yaz_pqf_parse(parser, odr, pqf);
    // False also covers PQF that does not parse, where the translator is not called and diag stays
    // as it was. The tests therefore check the code as well.
    bool ok = q && RpnToQuery(*q, map_, out, diag);
    yaz_pqf_destroy(parser);
    odr_destroy(odr);
    return ok;
  }
  FieldTable fields_;
  FieldMap map_;
};

TEST_F(Map, RpnBecomesOnlyWordsAndOperators) {
  // Words are quoted so that none can act as an operator: in the last row OR and in become part of
  // the phrase, while the quote, parentheses and # are dropped. NEAR counts the words between, one
  // less than the PQF distance: 3 gives NEAR2 and 1 gives NEAR0. A comparison keeps only the
  // number, so c1990. becomes 1990.
  const struct {
    const char* pqf;
    const char* query;
  } kCases[] = {
      {"opera", "\"opera\""},
      {"@attr 1=4 opera", "(\"opera\" in TI)"},
      {"@attr 1=1016 opera", "\"opera\""},
      {"@attr 1=500 note", "(\"note\" in NT)"},
      {"@attr 1=4 @attr 5=1 oper", "(\"oper*\" in TI)"},
      {"@and @or a b c", "((\"a\" OR \"b\") AND \"c\")"},
      {"@not a b", "(\"a\" NOT \"b\")"},
      {"@prox 0 3 0 2 k 2 a b", "(\"a\" NEAR2 \"b\")"},
      {"@prox 0 1 0 2 k 2 @attr 1=4 a @attr 1=1003 b", "(\"a\" in TI NEAR0 \"b\" in AU)"},
      {"@attr 1=31 @attr 2=5 c1990.", "(PY>1990)"},
      {"@attr 1=4 \"x\\\" OR (y) in AU #1\"", "(\"x OR y in AU 1\" in TI)"},
  };
  for (const auto& c : kCases) {
    std::string out;
    Diagnostic d;
    ASSERT_TRUE(Rpn(c.pqf, &out, &d)) << c.pqf << ": " << d.code << " " << d.addinfo;
    EXPECT_EQ(c.query, out) << c.pqf;
    EXPECT_TRUE(ParseQuery(out).ok()) << out;
  }
}

TEST_F(Map, RpnThatCannotBeWrittenGetsItsDiagnostic) {
  // Code 117 has several causes here: a relation not supported, a comparison on TI, which has no
  // range flag, and one on PY without a number. The 110 rows give proximity an operand that is not
  // a plain word.
  const struct {
    const char* pqf;
    int code;
  } kCases[] = {
      {"@attr 1=9999 a", 114},
      {"@attr 1=501 a", 114},
      {"@attr 2=6 a", 117},
      {"@attr 1=4 @attr 2=5 1990", 117},
      {"@attr 1=31 @attr 2=5 abc", 117},
      {"@attr 5=3 a", 120},
      {"@attr 9=1 a", 113},
      {"\"!!!\"", 10},
      {"@set x", 18},
      {"@prox 0 3 0 2 k 2 @and a b c", 110},
      {"@prox 0 3 0 2 k 2 @attr 1=31 @attr 2=5 1990 c", 110},
  };
  for (const auto& c : kCases) {
    std::string out;
    Diagnostic d;
    EXPECT_FALSE(Rpn(c.pqf, &out, &d)) << c.pqf;
    EXPECT_EQ(c.code, d.code) << c.pqf;
  }
  std::string deep;
  // Each @and takes the next one as its right operand, so the tree is 40 levels deep and is
  // refused with a code of its own.
  for (int i = 0; i < 40; ++i) deep += "@and a ";
  deep += "b";
  std::string out;
  Diagnostic d;
  EXPECT_FALSE(Rpn(deep.c_str(), &out, &d));
  EXPECT_EQ(6, d.code);
}

TEST_F(Map, CqlBecomesTheSameLanguage) {
  // The word any joins the words with OR and all joins them with AND, repeating the field for
  // each, while adj keeps them as one phrase. Boolean operators group from the left, as the added
  // parentheses show.
  const struct {
    const char* cql;
    const char* query;
  } kCases[] = {
      {"opera", "\"opera\""},
      {"dc.title = opera", "(\"opera\" in TI)"},
      {"title=oper*", "(\"oper*\" in TI)"},
      {"dc.creator any \"verdi puccini\"", "((\"verdi\" in AU) OR (\"puccini\" in AU))"},
      {"ti all \"a b\"", "((\"a\" in TI) AND (\"b\" in TI))"},
      {"a and (b or c) not d", "((\"a\" AND (\"b\" OR \"c\")) NOT \"d\")"},
      {"dc.date >= 1990", "(PY>=1990)"},
      {"cql.serverChoice adj \"four acts\"", "\"four acts\""},
      {"ti=a prox au=b", "(\"a\" in TI NEAR \"b\" in AU)"},
  };
  for (const auto& c : kCases) {
    std::string out;
    Diagnostic d;
    ASSERT_TRUE(CqlToQuery(c.cql, map_, &out, &d)) << c.cql << ": " << d.code;
    EXPECT_EQ(c.query, out) << c.cql;
    EXPECT_TRUE(ParseQuery(out).ok()) << out;
  }
  const struct {
    const char* cql;
    int code;
  } kBad[] = {{"(((a", 10},
              {"nosuch.index = a", 114},
              {"ti <> a", 117},
              {"ti = \"\"", 10},
              {"dc.title > abc", 117}};
  for (const auto& c : kBad) {
    std::string out;
    Diagnostic d;
    EXPECT_FALSE(CqlToQuery(c.cql, map_, &out, &d)) << c.cql;
    EXPECT_EQ(c.code, d.code) << c.cql;
  }
}

TEST_F(Map, ScanClauses) {
  std::string field, term;
  Diagnostic d;
  ASSERT_TRUE(CqlScanStart("dc.title = opera", map_, &field, &term, &d));
  EXPECT_EQ("TI", field);
  EXPECT_EQ("opera", term);
  // A scan starts from a single clause, so a boolean query is refused.
  EXPECT_FALSE(CqlScanStart("a and b", map_, &field, &term, &d));
  // Use 4 for TI is in neither the definition nor the fixture's settings, so the map supplies it.
  // Use 500 for NT comes from the settings.
  EXPECT_EQ(4, map_.UseOf("TI"));
  EXPECT_EQ("NT", *map_.FieldOfUse(500));
}

}  // namespace
}  // namespace qdb::z3950
