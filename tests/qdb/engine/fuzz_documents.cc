// fuzz_documents.cc: any text as an SGML document (structure index and table
// of contents) and as a query run and highlighted over it, in a database
// held in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qdb/engine/Documents.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/Search.h"

namespace {

// Turns each input into one record, loads it, indexes its documents, runs the first 100 bytes as a
// query and fetches every hit with highlights. The database is built on the first call and then
// kept, so later inputs run against what earlier ones left. Each record carries the same accession
// number X, so a new input replaces the last one and the database does not grow by a record per
// input.
qdb::Database* Shared() {
  static std::unique_ptr<qdb::Database> db = [] {
    qdb::Definition def;
    (void)qdb::ParseDefinition(
        "[database]\nid = FUZZ\n[field TI]\nflags = all searchable showable link\n"
        "[field FT]\nflags = searchable fulltext sgml\n[field PY]\nflags = range searchable\n",
        &def);
    std::unique_ptr<qdb::Database> d;
    (void)qdb::Database::Create(":memory:", def, &d);
    return d;
  }();
  return db.get();
}

class OneRecord : public qdb::RecordSource {
 public:
  explicit OneRecord(std::string text) : text_(std::move(text)) {}
  // The end flag is taken from done_ before done_ changes: the first call hands out the record,
  // the second reports the end and leaves r alone.
  qdb::Status Next(qdb::InputRecord* r, bool* end) override {
    *end = done_;
    if (!done_)
      *r = qdb::InputRecord{
          "X", {{"TI", text_.substr(0, 200)}, {"FT", text_}, {"PY", text_.substr(0, 6)}}};
    done_ = true;
    return qdb::Status::Ok();
  }
  std::string Where() const override { return "fuzz"; }

 private:
  std::string text_;
  bool done_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qdb::Database* db = Shared();
  if (!db) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  OneRecord source(text);
  qdb::LoadResult result;
  if (!qdb::LoadRecords(*db, source, qdb::LoadOptions(), &result).ok()) return 0;
  (void)qdb::IndexDocuments(*db);
  qdb::SearchOutcome out;
  if (qdb::RunSearch(*db, text.substr(0, 100), qdb::SearchHistory(), &out).ok()) {
    qdb::FetchOptions options{"TI,HITS", qdb::kMarkupDisplay, out.highlights};
    for (qdb::RecordId id : out.records) {
      qdb::RecordText record;
      (void)qdb::FetchRecord(*db, id, options, &record);
    }
  }
  return 0;
}
