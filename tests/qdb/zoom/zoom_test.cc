// zoom_test.cc: target files and the retrieval language written as PQF.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qdb/zoom/PqfQuery.h"
#include "qdb/zoom/TargetConfig.h"

namespace qdb::zoom {
namespace {

// Queries go through ParseQuery and ToPqf, and the resulting PQF, or the refusal with its place,
// is compared with a table. Use plays the target's field lookup: its number ends up in @attr 1=,
// and 0 says the target has no such field, which is how NT and LA come to be refused. The second
// half writes a field map into a scratch directory and hands target files to ParseTargetConfig as
// text, checking the parsed values or the error message.
int Use(std::string_view f) {
  if (f == "TI") return 4;
  if (f == "AU") return 1003;
  if (f == "PY") return 31;
  return 0;
}

TEST(Pqf, WritesEachConstructWithTheTargetsAttributes) {
  // NOT binds tighter than OR, and a chain of AND nests to the left. Two fields repeat the term
  // under @or, a range becomes a lower and an upper bound under @and, WITH is written as a plain
  // @and, and NEAR2 gives distance 3. In the last case each backslash and each quote turns into a
  // space, so none can end the quoted PQF term early.
  const struct {
    const char* query;
    const char* pqf;
  } kCases[] = {
      {"opera", "\"opera\""},
      {"opera in TI", "@attr 1=4 \"opera\""},
      {"verdi aida in TI", "@attr 1=4 @attr 4=1 \"verdi aida\""},
      {"comput* in TI", "@attr 1=4 @attr 5=1 \"comput\""},
      {"opera in TI, AU", "@or @attr 1=4 \"opera\" @attr 1=1003 \"opera\""},
      {"a AND b AND c", "@and @and \"a\" \"b\" \"c\""},
      {"a OR b NOT c", "@or \"a\" @not \"b\" \"c\""},
      {"a WITH b", "@and \"a\" \"b\""},
      {"a NEAR2 b", "@prox 0 3 0 2 k 2 \"a\" \"b\""},
      {"PY > 1990", "@attr 1=31 @attr 2=5 \"1990\""},
      {"PY <= 1990", "@attr 1=31 @attr 2=2 \"1990\""},
      {"PY=1990-1995", "@and @attr 1=31 @attr 2=4 1990 @attr 1=31 @attr 2=2 1995"},
      {"'say \\\"hi\\\"'", "@attr 4=1 \"say   hi  \""},
  };
  for (const auto& c : kCases) {
    std::string pqf;
    QueryError e;
    Status s = ToPqf(ParseQuery(c.query), Use, &pqf, &e);
    ASSERT_TRUE(s.ok()) << c.query << ": " << e.text;
    EXPECT_EQ(c.pqf, pqf) << c.query;
  }
}

// Offsets count from zero in the query text: in "opera in NT" the field starts at 9 and is 2 long.
// The dangling AND shows that a syntax error found by ParseQuery also comes out of ToPqf with its
// place.
TEST(Pqf, RefusesWhatTheTargetCannotSearchAtItsPlace) {
  const struct {
    const char* query;
    std::size_t start, length;
  } kCases[] = {
      {"opera in NT", 9, 2},
      {"opera AND #1", 10, 2},
      {"LA=ita", 0, 6},
      {"opera AND", 6, 3},
  };
  for (const auto& c : kCases) {
    std::string pqf;
    QueryError e;
    EXPECT_FALSE(ToPqf(ParseQuery(c.query), Use, &pqf, &e).ok()) << c.query;
    EXPECT_FALSE(e.text.empty()) << c.query;
    EXPECT_EQ(c.start, e.start) << c.query;
    EXPECT_EQ(c.length, e.length) << c.query;
  }
}

class TargetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbal-zoom-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in the buffer it is given, so it needs the writable
    // pattern.data().
    dir_ = mkdtemp(pattern.data());
    Write("map.fieldmap", "245 a TI\n100 a AU\n001 - AN\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  Status Parse(const std::string& target, TargetConfig* out) {
    std::string text = "[target]\n" + target +
                       "\n[database]\nid = ZEB\n[field TI]\nflags = searchable\n"
                       "[field AU]\nflags = searchable\n[field AN]\nflags = searchable\n"
                       "[field *S]\nmembers = TI,AU\n";
    return ParseTargetConfig(text, dir_ + "/zeb.target", out);
  }
  std::string dir_;
};

TEST_F(TargetFile, ReadsEveryKeyAndTheDefinitionAfterIt) {
  TargetConfig c;
  Status s = Parse(
      "host = 127.0.0.1\nport = 9999\ndatabase = Books\nsyntax = MARCXML\ntimeout = 3\n"
      "max_hits = 50\nfieldmap = map.fieldmap\nuse.ti = 4\nuse.AU = 1003",
      &c);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ("ZEB", c.Id());
  EXPECT_EQ("127.0.0.1:9999/Books", c.Address());
  EXPECT_EQ(RecordSyntax::kMarcXml, c.syntax);
  EXPECT_EQ(3, c.timeout_seconds);
  EXPECT_EQ(50u, c.max_hits);
  // Field names match in either case: the file says use.ti and use.AU, the lookups TI and au. AN
  // is defined but has no use line, so it gives 0.
  EXPECT_EQ(4, c.UseOf("TI"));
  EXPECT_EQ(1003, c.UseOf("au"));
  EXPECT_EQ(0, c.UseOf("AN"));
  EXPECT_EQ(3u, c.field_map.size());
}

TEST_F(TargetFile, BadFilesSayWhatAndWhere) {
  const struct {
    const char* target;
    const char* message;
  } kCases[] = {
      {"port = 1\nfieldmap = map.fieldmap", "needs a host"},
      {"host = a b\nfieldmap = map.fieldmap", "line 2: host must be"},
      {"host = x:1\nfieldmap = map.fieldmap", "host must be"},
      {"host = x\nport = 70000\nfieldmap = map.fieldmap", "line 3: port must be"},
      {"host = x\ntimeout = 0\nfieldmap = map.fieldmap", "timeout must be"},
      {"host = x\nsyntax = grs1\nfieldmap = map.fieldmap", "syntax must be"},
      {"host = x\nuse.ZZ = 4\nfieldmap = map.fieldmap", "use.ZZ names no plain field"},
      {"host = x\nuse.*S = 4\nfieldmap = map.fieldmap", "names no plain field"},
      {"host = x\nuse.TI = x\nfieldmap = map.fieldmap", "use attribute is"},
      {"host = x\nbogus = 1\nfieldmap = map.fieldmap", "unknown target key \"bogus\""},
      {"host = x", "needs a fieldmap"},
      {"host = x\nfieldmap = missing.map", "fieldmap"},
  };
  for (const auto& c : kCases) {
    TargetConfig config;
    Status s = Parse(c.target, &config);
    EXPECT_FALSE(s.ok()) << c.target;
    // The message is searched for a fragment, so the wording around it may change.
    EXPECT_NE(std::string::npos, s.message().find(c.message)) << c.target << ": " << s.message();
  }
  // XX is not among the fields that Parse defines.
  Write("bad.fieldmap", "999 a XX\n");
  TargetConfig config;
  EXPECT_FALSE(Parse("host = x\nfieldmap = bad.fieldmap", &config).ok());
  EXPECT_FALSE(ParseTargetConfig("[database]\nid = X\n", dir_ + "/x.target", &config).ok());
}

}  // namespace
}  // namespace qdb::zoom
