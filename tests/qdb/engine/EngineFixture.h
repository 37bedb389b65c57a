// EngineFixture.h: a private temporary directory and a small database made
// from the fixture files, for the engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/MarcReader.h"
#include "qdb/engine/TaggedReader.h"

namespace qdb::test {

// Builds the databases the engine tests work on: input files are read from ENGINE_TEST_DATA, a
// definition is parsed, a database is created from it in a temporary directory, and tagged records
// are loaded. Failures are reported with EXPECT, so a helper carries on and returns what it has,
// which may be a null database. The directory must outlive the databases made in it.
inline std::string DataFile(const std::string& name) {
  return std::string(ENGINE_TEST_DATA) + "/" + name;
}

inline std::string ReadData(const std::string& name) {
  std::string text;
  Status s = ReadInputFile(DataFile(name), &text);
  EXPECT_TRUE(s.ok()) << s.message();
  return text;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-engine-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why the pattern is a writable string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::unique_ptr<Database> CreateFromDefinition(const TempDir& dir,
                                                      const std::string& def_text,
                                                      const std::string& name = "test.db") {
  Definition def;
  Status s = ParseDefinition(def_text, &def);
  EXPECT_TRUE(s.ok()) << s.message();
  std::unique_ptr<Database> db;
  s = Database::Create(dir.File(name), def, &db);
  EXPECT_TRUE(s.ok()) << s.message();
  return db;
}

inline std::unique_ptr<Database> FixtureDatabase(const TempDir& dir) {
  auto db = CreateFromDefinition(dir, ReadData("fixture.def"));
  TaggedSource source(ReadData("fixture.txt"), "fixture.txt");
  LoadOptions options;
  // A fixed date keeps the loaded records the same on any day.
  options.date_added = "2026-01-02";
  LoadResult result;
  Status s = LoadRecords(*db, source, options, &result);
  EXPECT_TRUE(s.ok()) << s.message();
  return db;
}

// The accession numbers of a result set, joined by blanks.
inline std::string Accessions(Database& db, const ResultSet& set) {
  std::string out;
  // Ids are taken in the set's own order, and a blank goes before every number but the first.
  for (RecordId id : set) {
    StoredRecord r;
    Status s = db.ReadRecord(id, &r);
    EXPECT_TRUE(s.ok()) << s.message();
    out += (out.empty() ? "" : " ") + r.accession;
  }
  return out;
}

inline std::uint64_t Count(Database& db) {
  std::uint64_t n = 0;
  EXPECT_TRUE(db.CountRecords(&n).ok());
  return n;
}

}  // namespace qdb::test
