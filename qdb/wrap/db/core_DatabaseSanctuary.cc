// core_DatabaseSanctuary.cc: the process-wide cache of opened databases.
#include "coreapi/core_DatabaseSanctuary.h"

#include <algorithm>

#include "qdb/backend/Backend.h"

// Keeps opened databases in a list keyed by backend pointer and exact location string. Add must
// come before CheckIn, because counting for a pair without an entry does nothing. RemoveUnused
// drops idle entries, and Forget drops those of one backend. The object constructed last publishes
// itself through Sharer.
core_DatabaseSanctuary* core_DatabaseSanctuary::Sharer = nullptr;

core_DatabaseSanctuary::core_DatabaseSanctuary() { Sharer = this; }

core_DatabaseSanctuary::~core_DatabaseSanctuary() {
  // A newer object may have taken over Sharer by now; the test leaves that one published.
  if (Sharer == this) Sharer = nullptr;
}

core_DatabaseSanctuary::Entry* core_DatabaseSanctuary::Lookup(const qdb::Backend* backend,
                                                              const std::string& location) {
  for (Entry& e : entries_) {
    if (e.backend == backend && e.location == location) return &e;
  }
  return nullptr;
}

std::shared_ptr<qdb::OpenDatabase> core_DatabaseSanctuary::Find(const qdb::Backend* backend,
                                                                const std::string& location) const {
  for (const Entry& e : entries_) {
    if (e.backend == backend && e.location == location) return e.db;
  }
  return nullptr;
}

void core_DatabaseSanctuary::Add(const qdb::Backend* backend, const std::string& location,
                                 std::shared_ptr<qdb::OpenDatabase> db) {
  if (Entry* e = Lookup(backend, location)) {
    // checkIns stays as it was, so earlier CheckIn calls still pair with their CheckOut.
    e->db = std::move(db);
    return;
  }
  entries_.push_back(Entry{backend, location, std::move(db), 0});
}

void core_DatabaseSanctuary::CheckIn(const qdb::Backend* backend, const std::string& location) {
  if (Entry* e = Lookup(backend, location)) ++e->checkIns;
}

void core_DatabaseSanctuary::CheckOut(const qdb::Backend* backend, const std::string& location) {
  Entry* e = Lookup(backend, location);
  // Stops at zero, so a CheckOut without a matching CheckIn changes nothing.
  if (e && e->checkIns > 0) --e->checkIns;
}

void core_DatabaseSanctuary::RemoveUnused(bool all) {
  // use_count 1: only this cache holds the database.
  std::erase_if(entries_, [all](const Entry& e) {
    // With all set, a positive check-in count no longer protects an entry, but a shared_ptr held
    // elsewhere still does.
    return e.db.use_count() <= 1 && (all || e.checkIns == 0);
  });
}

void core_DatabaseSanctuary::Forget(const qdb::Backend* backend) {
  std::erase_if(entries_, [backend](const Entry& e) { return e.backend == backend; });
}
