// DbFixture.h: private temporary volume directories holding small databases
// made with the engine, for the database-client tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "coreapi/core_Error.h"
#include "coreapi/core_Volume.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"

namespace dbclient_test {

// Owns one uniquely named temporary directory and deletes it with its contents when destroyed, so
// databases opened from it should be closed first. Add makes a database file from a definition
// text and passes records to Load, which Append shares for files that exist already. The ASSERT
// checks in these helpers return only from the helper, so a test goes on after a failed Add unless
// it checks for that itself.
class Volume {
 public:
  Volume() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-dbclient-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable pattern.data(). The
    // pointer it returns points into pattern, so the name is copied to path_ before pattern goes
    // out of scope.
    path_ = mkdtemp(pattern.data());
  }
  ~Volume() {
    std::error_code ec;
    // The overload with an error code reports a failed removal without throwing, which matters in
    // a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Creates `file` from a definition text and tagged records.
  void Add(const std::string& file, const std::string& definition, const std::string& records = "",
           const std::string& date = "2026-01-02") const {
    qdb::Definition def;
    qdb::Status s = qdb::ParseDefinition(definition, &def);
    ASSERT_TRUE(s.ok()) << s.message();
    std::unique_ptr<qdb::Database> db;
    s = qdb::Database::Create(File(file), def, &db);
    ASSERT_TRUE(s.ok()) << s.message();
    // Without records the database stays as created, with no load run at all.
    if (records.empty()) return;
    Load(*db, records, date);
  }
  // Adds records to an existing database file.
  void Append(const std::string& file, const std::string& records, const std::string& date) const {
    std::unique_ptr<qdb::Database> db;
    qdb::Status s = qdb::Database::Open(File(file), false, &db);
    ASSERT_TRUE(s.ok()) << s.message();
    Load(*db, records, date);
  }

  // The database file opened for writing (thesaurus, guide, documents).
  std::unique_ptr<qdb::Database> Open(const std::string& file) const {
    std::unique_ptr<qdb::Database> db;
    qdb::Status s = qdb::Database::Open(File(file), false, &db);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so fits only void
    // functions.
    EXPECT_TRUE(s.ok()) << s.message();
    return db;
  }

 private:
  static void Load(qdb::Database& db, const std::string& records, const std::string& date) {
    qdb::TaggedSource source(records, "records");
    qdb::LoadOptions options;
    // The load date comes from the caller instead of the clock, which keeps the stored dates the
    // same on every run.
    options.date_added = date;
    qdb::LoadResult result;
    qdb::Status s = qdb::LoadRecords(db, source, options, &result);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  std::string path_;
};

// A database definition with the usual bibliographic fields.
inline std::string Definition(const std::string& id, const std::string& extraItems = "") {
  // extraItems lands after the name line and before the first field heading, so its lines belong
  // to the [database] section. They must bring their own line ends: "hidden = yes\nfamily =
  // RING\n" adds two items.
  return "[database]\nid = " + id + "\nname = " + id + " database\n" + extraItems +
         "[field TI]\nlong = Title\nflags = all searchable showable printable sortable\n"
         "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable printable sortable "
         "browse link\n"
         "[field PY]\nlong = Publication Year\nflags = all searchable showable sortable range\n"
         "[field AB]\nlong = Abstract\nflags = searchable showable\n"
         "[field NT]\nlong = Note\nindex = 0\nflags = showable hidden\n"
         "[field AN]\nlong = Accession Number\nflags = all searchable showable\n"
         "[field BIB]\nlong = Bibliographic Fields\nmembers = TI,AU\n";
}

// Three records, each ended by an empty line; tests count on the number 3. Their tags are fields
// declared by Definition.
inline const char* kRecords =
    "AN: A1\nTI: The cat sat on the mat\nAU: Smith, John\nPY: 1988\nAB: Domestic cats.\n\n"
    "AN: A2\nTI: Dogs and cats\nAU: Doe, Jane\nPY: 1991\nAB: Cats chase dogs.\n\n"
    "AN: A3\nTI: Operatic masterpieces\nAU: Verdi, Giuseppe\nPY: 1995\nAB: The opera house.\n\n";

// Points the core volume path at a directory for the life of the object.
class VolumePathScope {
 public:
  // The reset after setting the path lets a test begin with no error pending.
  explicit VolumePathScope(const std::string& path) {
    core_SetVolumePath(path.c_str());
    core_ErrorReset();
  }
  // The path held before is not saved or put back, so scopes are not meant to be nested.
  ~VolumePathScope() { core_SetVolumePath(""); }
};

}  // namespace dbclient_test
