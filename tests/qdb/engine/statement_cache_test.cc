// statement_cache_test.cc: statements lent from a connection's cache and
// read snapshots.
#include <gtest/gtest.h>

#include <vector>

#include "qdb/engine/Sqlite.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb {
namespace {

// Checks that cached statements lent to nested or successive users stay independent and hold no
// old view of the data. A writer and a reader connection share one file; All borrows a statement
// for this same text, so its calls compete for one cache entry. The writer's inserts then show
// which state the reader sees.
constexpr const char* kAll = "SELECT x FROM t ORDER BY x";

class StatementCache : public ::testing::Test {
 protected:
  // The writer creates the file and table first, because the reader opens a file that must already
  // exist.
  void SetUp() override {
    ASSERT_TRUE(writer_.Open(dir_.File("c.db"), true, false).ok());
    ASSERT_TRUE(writer_.Exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1),(2),(3);").ok());
    ASSERT_TRUE(reader_.Open(dir_.File("c.db"), false, true).ok());
  }
  std::vector<std::int64_t> All() {
    std::vector<std::int64_t> out;
    CachedStatement q;
    EXPECT_TRUE(reader_.Cached(kAll, &q).ok());
    while (q->Step()) out.push_back(q->Int(0));
    EXPECT_TRUE(q->Done().ok());
    return out;
  }
  test::TempDir dir_;
  Connection writer_, reader_;
};

TEST_F(StatementCache, ANestedBorrowerGetsAStatementOfItsOwn) {
  CachedStatement outer;
  ASSERT_TRUE(reader_.Cached(kAll, &outer).ok());
  ASSERT_TRUE(outer->Step());
  EXPECT_EQ(1, outer->Int(0));
  // This runs the same SQL while outer stands on row 1. Sharing outer's statement would disturb
  // its position, and the next step would not give 2.
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), All());
  ASSERT_TRUE(outer->Step());
  EXPECT_EQ(2, outer->Int(0));
}

TEST_F(StatementCache, ALentStatementKeepsNoSnapshotAfterItsScope) {
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), All());
  // A half-read statement ends with its scope too.
  {
    CachedStatement q;
    ASSERT_TRUE(reader_.Cached(kAll, &q).ok());
    // One row of three is read, so the scope's end has to reset the statement. Otherwise its open
    // read could hide the new row.
    ASSERT_TRUE(q->Step());
  }
  ASSERT_TRUE(writer_.Exec("INSERT INTO t VALUES(4)").ok());
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4}), All());
}

TEST_F(StatementCache, AReadSnapshotSeesOneStateUntilItEnds) {
  {
    ReadSnapshot snapshot(reader_);
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), All());
    ASSERT_TRUE(writer_.Exec("INSERT INTO t VALUES(4)").ok());
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), All());
    ReadSnapshot nested(reader_);  // inside a transaction: changes nothing
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3}), All());
  }
  // Both snapshots ended with the block, so the row committed meanwhile appears.
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4}), All());
}

}  // namespace
}  // namespace qdb
