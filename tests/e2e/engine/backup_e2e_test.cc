// backup_e2e_test.cc: nimbal-db backup, also while the database is being
// loaded, and of the accounts file; and what it refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {
namespace {

// Builds a database from sample MARC records for each test, copies it with the backup command and
// judges the copy by exit status, integrity check and record count. The tool runs as a separate
// process, so it meets the other users of the file, a running load or a SQLite handle held by the
// test, through the database's own locks and log. A copy must hold committed records only, and a
// refused backup must leave existing files as they were.
const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";
const std::string kSite = ENGINE_SITE_DIR;

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    // `create` is given a single definition file, so the field list is joined to the end of the
    // database's own definition.
    ASSERT_TRUE(dir_.Write(
        "marcs.def", ReadFile(kSite + "/loc-marcs.def") + ReadFile(kSite + "/loc-fields.inc")));
    db_ = dir_.File("marcs.qdb");
    ASSERT_EQ(0, Db({"create", db_, dir_.File("marcs.def")}).status);
    SeparateRunResult r = Db({"load", db_, kSamples + "marcxml/collection-opera-43.xml.gz", "--map",
                              kSite + "/loc-marc.fieldmap"});
    ASSERT_EQ(0, r.status) << r.errors;
  }
  // Puts the tool's path in front as argv[0]. Output and errors stay apart, which lets a test
  // compare the whole output exactly.
  static SeparateRunResult Db(std::vector<std::string> args) {
    args.insert(args.begin(), BinDir() + "/nimbal-db");
    return RunSeparately({.argv = args});
  }
  // The record count `info` gives, or -1.
  static long Records(const std::string& db) {
    SeparateRunResult r = Db({"info", db});
    std::size_t at = r.output.find("Records:");
    if (r.status != 0 || at == std::string::npos) return -1;
    // Skips the 8 characters of "Records:"; stol passes over the blanks that follow, so "Records:
    // 43" gives 43.
    return std::stol(r.output.substr(at + 8));
  }
  TempDir dir_;
  std::string db_;
};

TEST_F(Backup, ACopyTakenDuringALoadIsASoundDatabaseAtSomeBatch) {
  long before = Records(db_);
  ASSERT_GT(before, 0);
  Process load;
  // Batches of one record give the load many commits, so the copies below can fall between any two
  // of them.
  ASSERT_TRUE(
      load.Start({.argv = {BinDir() + "/nimbal-db", "load", db_, kSamples + "marc21/sample-marc.gz",
                           "--map", kSite + "/loc-marc.fieldmap", "--batch", "1"},
                  .output = dir_.File("load.out")}));
  std::vector<long> seen;
  // The i == 0 part makes sure of one copy even when the load ends before the first look at it.
  // Each round needs a new file name, because backup refuses one that exists.
  for (int i = 0; load.Running() || i == 0; ++i) {
    std::string copy = dir_.File("copy" + std::to_string(i) + ".qdb");
    SeparateRunResult r = Db({"backup", db_, copy});
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ("backed up " + db_ + " to " + copy + "\n", r.output);
    SeparateRunResult check = Db({"check", copy});
    EXPECT_EQ(0, check.status) << check.output << check.errors;
    seen.push_back(Records(copy));
  }
  EXPECT_EQ(0, load.Wait(60000)) << ReadFile(dir_.File("load.out"));
  // The sample file adds 24 records. A copy may come before the first commit or after the last, so
  // both ends of the range are allowed.
  for (long n : seen) {
    EXPECT_GE(n, before);
    EXPECT_LE(n, before + 24);
  }
  std::string last = dir_.File("last.qdb");
  ASSERT_EQ(0, Db({"backup", db_, last}).status);
  EXPECT_EQ(Records(db_), Records(last));
  // Equal counts in source and copy would also result from a load that stopped early; this pins
  // the number itself.
  EXPECT_EQ(before + 24, Records(last));
  // Searching both files compares what can be found in them, which equal counts do not show.
  SeparateRunResult search = Db({"search", last, "opera", "--first", "0"});
  EXPECT_EQ(Db({"search", db_, "opera", "--first", "0"}).output, search.output);
}

TEST_F(Backup, AWriterInTheMiddleOfATransactionNeitherBlocksTheCopyNorGetsIntoIt) {
  long before = Records(db_);
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &writer));
  // BEGIN IMMEDIATE takes the write lock at once, and the DELETE stays uncommitted. A copy that
  // saw it would hold no records instead of `before`.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM records;", nullptr,
                                    nullptr, nullptr));
  std::string copy = dir_.File("copy.qdb");
  SeparateRunResult r =
      RunSeparately({.argv = {BinDir() + "/nimbal-db", "backup", db_, copy}}, 20000);
  EXPECT_EQ(0, r.status) << r.errors;
  // The transaction has to stay open until the backup has returned, or the test would prove
  // nothing about a busy writer.
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr));
  sqlite3_close(writer);
  EXPECT_EQ(before, Records(copy)) << "the copy holds the last commit, not the open transaction";
  EXPECT_EQ(0, Db({"check", copy}).status);
}

TEST_F(Backup, TheAccountsFileIsCopiedWithItsMode) {
  ASSERT_TRUE(dir_.MakeDirectory("server"));
  ASSERT_TRUE(dir_.MakeDirectory("restored"));
  ASSERT_TRUE(dir_.Write("pw", "anna-pw\n", 0600));
  SeparateRunResult add =
      RunSeparately({.argv = {BinDir() + "/qdbd", "user", "add", dir_.File("server"), "anna",
                              "--password-file", dir_.File("pw")}});
  ASSERT_EQ(0, add.status) << add.errors;
  ASSERT_EQ(
      0, Db({"backup", dir_.File("server/accounts.db"), dir_.File("restored/accounts.db")}).status);
  struct stat st {};
  ASSERT_EQ(0, ::stat(dir_.File("restored/accounts.db").c_str(), &st));
  // The mask drops the file type bits. No one but the owner may read the restored accounts, just
  // as with the password file above.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // qdbd is given a directory, not a file, so the copy can only be listed because it kept the name
  // accounts.db.
  SeparateRunResult list =
      RunSeparately({.argv = {BinDir() + "/qdbd", "user", "list", dir_.File("restored")}});
  EXPECT_EQ(0, list.status) << list.errors;
  // The line feed before the name makes it start a line, so "anna" inside some other text does not
  // count.
  EXPECT_NE(std::string::npos, list.output.find("\nanna ")) << list.output;
}

TEST_F(Backup, ItNeverWritesOverAFileAndCopiesOnlyDatabases) {
  ASSERT_TRUE(dir_.Write("taken.qdb", "an earlier backup"));
  ASSERT_TRUE(dir_.Write("notes.txt", "not a database at all, but long enough to be read.\n"));
  // Each row names a part of the expected message, so a backup refused for another reason than the
  // row's fails the test.
  const struct {
    const char* name;
    std::string from, to;
    const char* says;
  } kCases[] = {
      {"a file that exists", db_, dir_.File("taken.qdb"), "exists; a backup never writes over"},
      {"the database itself", db_, db_, "cannot be written over itself"},
      {"no such database", dir_.File("missing.qdb"), dir_.File("m.qdb"), "no database file"},
      {"no database", dir_.File("notes.txt"), dir_.File("n.qdb"), "is not a database"},
      {"a directory that does not exist", db_, dir_.File("none/x.qdb"), "cannot write"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SeparateRunResult r = Db({"backup", c.from, c.to});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.errors.find(c.says)) << r.errors;
  }
  // After the refusals the earlier file is unchanged, the database survived being named as its own
  // target, and no partly written copy is left behind.
  EXPECT_EQ("an earlier backup", dir_.Read("taken.qdb"));
  EXPECT_GT(Records(db_), 0);
  for (const char* left : {"m.qdb", "n.qdb"}) EXPECT_FALSE(dir_.Exists(left)) << left;
}

// `info` opens read-only; frames a writer left in the log must not make it
// fail (a load beside it, or a served database, leaves such frames).
TEST_F(Backup, InfoAnswersWhileAWriterHoldsFramesInTheLog) {
  long before = Records(db_);
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &writer));
  // With automatic checkpoints off, the committed CREATE TABLE stays in the write-ahead log
  // instead of moving into the database file.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "PRAGMA wal_autocheckpoint=0; CREATE TABLE scratch(x);",
                                    nullptr, nullptr, nullptr));
  // The writer's handle must still be open here: closing the last connection to a database in WAL
  // mode normally checkpoints the log and removes it.
  SeparateRunResult r = Db({"info", db_});
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_EQ(before, Records(db_));
  sqlite3_close(writer);
}

}  // namespace
}  // namespace nimbal::e2e
