// core_DatabaseSanctuary: the process-wide cache of opened databases. While
// it exists (Sharer not null) every list opens a database through it, so a
// database opened again in a later request reuses the open file or server
// session. Databases checked in (core_Database::ShareCheckIn) are kept until
// checked out; RemoveUnused releases the others that no core_Database uses.
// Invariants:
//  (1) at most one sanctuary exists; Sharer names it, null when none;
//  (2) an entry is released only when no core_Database holds it.
// Single-threaded, like the session process that owns it.
#ifndef COREAPI_CORE_DATABASESANCTUARY_H
#define COREAPI_CORE_DATABASESANCTUARY_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qdb {
class OpenDatabase;
class Backend;
}  // namespace qdb

class core_DatabaseSanctuary {
 public:
  // Becomes Sharer (a second one replaces the first as Sharer).
  core_DatabaseSanctuary();
  ~core_DatabaseSanctuary();
  core_DatabaseSanctuary(const core_DatabaseSanctuary&) = delete;
  core_DatabaseSanctuary& operator=(const core_DatabaseSanctuary&) = delete;

  static core_DatabaseSanctuary* Sharer;

  // Releases the cached databases that no core_Database uses and that are
  // not checked in; with all true, checked-in ones too (still never one in
  // use).
  void RemoveUnused(bool all);
  std::size_t CountCached() const { return entries_.size(); }

  // For the lists: the cached database at location of backend, or null.
  std::shared_ptr<qdb::OpenDatabase> Find(const qdb::Backend* backend,
                                          const std::string& location) const;
  void Add(const qdb::Backend* backend, const std::string& location,
           std::shared_ptr<qdb::OpenDatabase> db);
  void CheckIn(const qdb::Backend* backend, const std::string& location);
  void CheckOut(const qdb::Backend* backend, const std::string& location);
  // Drops every entry of backend (it is going away).
  void Forget(const qdb::Backend* backend);

 private:
  struct Entry {
    const qdb::Backend* backend;
    std::string location;
    std::shared_ptr<qdb::OpenDatabase> db;
    int checkIns = 0;
  };
  Entry* Lookup(const qdb::Backend* backend, const std::string& location);
  std::vector<Entry> entries_;
};

#endif
