// RecordFixture.h: a site with a catalogue of twelve records and a record
// source of the tests' own ("_TESTSET": a search over the opened selection
// for the text of "test.search"), so that record display is tested without
// the search pages.
#pragma once

#include <strings.h>

#include <memory>
#include <string>

#include "coreapi/core_Search.h"
#include "tests/user/SiteFixture.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Session.h"

namespace record_test {

class TestSource : public www_MacroHelper {
 public:
  explicit TestSource(www_Session* session) : www_MacroHelper(session) {}
  core_RecordArray* GetRecordArray(const char* name) override {
    if (!name || strcasecmp(name, "_TESTSET") != 0) return nullptr;
    if (!search_) {
      core_Database* db = Session()->GetDatabaseSet();
      if (!db) return nullptr;
      search_ = std::make_unique<core_Search>(db, Session()->GetItem("test.search", ""));
    }
    return search_.get();
  }
  void ResetForRequest() override { search_.reset(); }

 private:
  std::unique_ptr<core_Search> search_;
};

inline www_MacroHelper* NewTestSource(www_Session* session) { return new TestSource(session); }

inline void RegisterTestSource() {
  static const bool registered = RegisterMacroHelper(NewTestSource);
  (void)registered;
}

// Twelve records: years 2001..2012, titles "Cats book N", one author each.
inline std::string TwelveRecords() {
  std::string out;
  for (int i = 1; i <= 12; ++i) {
    out += "AN: C" + std::to_string(i) + "\nTI: Cats book " + std::to_string(i) + "\nAU: Author" +
           std::string(1, static_cast<char>('A' + (i * 5) % 12)) +
           ", Ann\nPY: " + std::to_string(2000 + i) + "\nAB: About cats and more cats.\n\n";
  }
  return out;
}

inline std::string CatalogueDefinition(const std::string& id, const std::string& extra = "") {
  return "[database]\nid = " + id + "\nname = " + id + " catalogue\n" + extra +
         "[field TI]\nlong = Title\nflags = all searchable showable printable sortable\n"
         "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable printable "
         "sortable browse link\n"
         "[field PY]\nlong = Publication Year\nflags = all searchable showable sortable range\n"
         "[field AB]\nlong = Abstract\nflags = all searchable showable\n"
         "[field AN]\nlong = Accession Number\nflags = searchable showable\n";
}

class RecordSite : public SiteFixture {
 protected:
  void SetUp() override {
    RegisterTestSource();
    MakeSite({{"cats.qdb", CatalogueDefinition("CATS", "dates = 2001-2012\n"), TwelveRecords()}},
             "");
    Show("cats");
  }
  // The session of a new page over the catalogue, searching `text`.
  void Show(const char* text) {
    Set("QX.DBID.P", "CATS");
    Set("QX.RECORD.SOURCE.P", "_TESTSET");
    Set("test.search", text);
  }
  // A new request that keeps the navigation variables.
  void Next(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<std::pair<std::string, std::string>> keep;
    for (const char* name : {"QX.RECORD.NUMBER.P", "qx.record.lastshown.p", "QX.RECORD.HOWMANY.P",
                             "QX.DBID.P", "QX.RECORD.SOURCE.P", "test.search"}) {
      if (session_.GetItem(name)) keep.emplace_back(name, session_.GetItem(name, ""));
    }
    for (const auto& e : extra) keep.push_back(e);
    NewRequest(keep);
  }
};

}  // namespace record_test
