// Catalog.h: the databases of a directory (a volume), and sorting of result
// sets by a field, both for the client layer and the database server.
#pragma once

#include <string>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct CatalogEntry {
  std::string id;
  std::string set_id;
  std::string name;
  std::string path;
};

// Every "*.db" file of `dir` that opens as a database, ordered by id. Files
// that are not databases of ours are skipped and named in `skipped`.
Status FindDatabases(const std::string& dir, std::vector<CatalogEntry>* out,
                     std::vector<std::string>* skipped = nullptr);

// The records of `set` ordered by the first value of `field` (folded, so
// case and accents do not count), ascending or descending; records without
// the field come last; equal keys keep record id order.
Status SortRecords(Database& db, const ResultSet& set, const std::string& field, bool ascending,
                   std::vector<RecordId>* out);

}  // namespace qdb
