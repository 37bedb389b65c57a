// Database.h: one bibliographic database, held in one SQLite file.
//
// A Database owns its connection. It is not thread-safe: one thread uses a
// handle at a time (open one handle per thread; SQLite's WAL lets readers
// and one writer share the file).
//
// Invariants:
//  (1) the field table and the information items are read at Open and kept
//      in memory; SetItem writes through.
//  (2) record ids start at 1, only grow, and are never reused.
//  (3) every stored record has an entry in the full-text index with exactly
//      the values of its indexed fields, and its words are counted in the
//      term table (the loader keeps both in one transaction).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/Definition.h"
#include "qdb/engine/FieldTable.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Sqlite.h"
#include "qdb/engine/Status.h"

namespace qdb {

// One value of one field of a stored record, in record order.
struct StoredField {
  std::string name;  // short name
  std::string value;
};

// The same, pointing into the row being read (see ReadRecordFields).
struct StoredFieldView {
  std::string_view name;
  std::string_view value;
};

struct StoredRecord {
  RecordId id = 0;
  std::string accession;
  std::int64_t update_number = 0;
  std::string date_added;  // YYYY-MM-DD
  std::vector<StoredField> fields;
};

class Database {
 public:
  ~Database();

  // Creates a new database file at `path` (which must not exist).
  static Status Create(const std::string& path, const Definition& def,
                       std::unique_ptr<Database>* out);
  // Opens an existing database file. A file that is not a database of ours
  // gives kCorrupt; a missing file kNotFound.
  static Status Open(const std::string& path, bool read_only, std::unique_ptr<Database>* out);

  const std::string& path() const { return path_; }
  const FieldTable& fields() const { return fields_; }

  // Information items, in the order they were defined.
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  // The item's value; empty when absent (case-blind name).
  std::string Item(std::string_view name) const;
  bool HasItem(std::string_view name) const;
  Status SetItem(std::string_view name, std::string_view value);

  const std::string& Id() const { return id_; }

  // The number of records (exact).
  Status CountRecords(std::uint64_t* count);
  // The highest record id, 0 when empty.
  Status MaxRecordId(RecordId* id);
  // The record with id `id`; kNotFound when there is none.
  Status ReadRecord(RecordId id, StoredRecord* out);
  // The same without copying the values: *head gets all but the fields,
  // which `use` sees while the row is current (the views end with the call).
  Status ReadRecordFields(RecordId id, StoredRecord* head,
                          const std::function<Status(const std::vector<StoredFieldView>&)>& use);
  // The record id for an accession number; 0 when there is none.
  Status FindAccession(std::string_view accession, RecordId* id);
  // Records added on or after `date` (YYYY-MM-DD), as a result set.
  Status RecordsAddedSince(std::string_view date, ResultSet* out);

  // Sizes for statistics: file bytes and rows of the term table.
  Status Sizes(std::uint64_t* file_bytes, std::uint64_t* index_terms);

  Connection& connection() { return db_; }

  // Encoding of a record's fields as stored in one column.
  static std::string EncodeFields(const std::vector<StoredField>& fields);
  static Status DecodeFields(std::string_view body, std::vector<StoredField>* out);
  static Status DecodeFields(std::string_view body, std::vector<StoredFieldView>* out);

 private:
  Database() = default;
  Status Load();

  std::string path_;
  Connection db_;
  FieldTable fields_;
  std::vector<std::pair<std::string, std::string>> items_;
  std::string id_;  // the item "id", kept apart: every hotlink names it
};

}  // namespace qdb
