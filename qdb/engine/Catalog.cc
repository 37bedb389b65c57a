// Catalog.cc: volume listing and field sorts.
#include "qdb/engine/Catalog.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>

#include "qdb/engine/Text.h"

namespace qdb {

// Lists a directory by opening each regular .db file read-only, copying out its id, set id and
// name, and closing it again within the same loop pass; a file that fails to open is passed over
// and does not end the scan. Sorting reads each record of the set once, keeps just a folded key
// and the id, and orders those small pairs in memory.
Status FindDatabases(const std::string& dir, std::vector<CatalogEntry>* out,
                     std::vector<std::string>* skipped) {
  out->clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return Status::NotFound("cannot read directory " + dir + ": " + ec.message());
  for (const auto& entry : it) {
    const std::filesystem::path& p = entry.path();
    if (p.extension() != ".db" || !entry.is_regular_file(ec)) continue;
    std::unique_ptr<Database> db;
    Status s = Database::Open(p.string(), true, &db);
    if (!s.ok()) {
      if (skipped) skipped->push_back(p.string() + ": " + s.message());
      continue;
    }
    out->push_back({db->Id(), db->Item("setid"), db->Item("name"), p.string()});
  }
  std::sort(out->begin(), out->end(),
            [](const CatalogEntry& a, const CatalogEntry& b) { return a.id < b.id; });
  return Status::Ok();
}

Status SortRecords(Database& db, const ResultSet& set, const std::string& field, bool ascending,
                   std::vector<RecordId>* out) {
  const Field* f = db.fields().Find(field);
  if (!f || f->IsSet()) return Status::Invalid(field + " is not a field of this database");
  struct Keyed {
    std::string key;
    bool present;
    RecordId id;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(set.size());
  for (RecordId id : set) {
    StoredRecord r;
    NM_RETURN_IF_ERROR(db.ReadRecord(id, &r));
    Keyed k{{}, false, id};
    // Stopping at the first match makes later values of a repeated field irrelevant to the order.
    for (const StoredField& v : r.fields) {
      if (strcasecmp(v.name.c_str(), f->short_name.c_str()) == 0) {
        k.key = HeadingKey(v.value);
        k.present = true;
        break;
      }
    }
    keyed.push_back(std::move(k));
  }
  // Presence is tested before direction, so records without the field stay last in descending
  // order too. Descending swaps the operands, which keeps ties as ties for the stable sort.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.present != b.present) return a.present;
    if (!a.present) return false;
    return ascending ? a.key < b.key : b.key < a.key;
  });
  out->clear();
  for (const Keyed& k : keyed) out->push_back(k.id);
  return Status::Ok();
}

}  // namespace qdb
