// ZoomBackend.h: Z39.50 targets searched as databases, through YAZ's ZOOM.
//
// The targets are the files "*.target" of one directory (TargetConfig.h),
// listed in name order; a file that does not parse is skipped and named in
// problems(). Opening an entry reads its file again and connects at the
// first call. Only the host and port of a target file are ever connected
// to: nothing a user sends names an address.
//
// Records of a search are numbered by the search and their position:
// id = (slot << 24) | position, positions from 1. The last kKeptSets
// searches stay fetchable; an older id gives kNotFound ("search again").
// Queries are the retrieval language, written as PQF with the target's
// use attributes (PqfQuery.h). Records come back as MARC and pass through
// the target's field map; every value is cleaned of control bytes before
// the record-text codes are added, so a target cannot send markup of ours.
// Every exchange waits at most the target's time-out; a target that fails
// or falls silent gives kIoError naming it, and the next call connects
// again. An OpenDatabase is used by one thread at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qdb/backend/Backend.h"
#include "qdb/zoom/TargetConfig.h"

namespace qdb::zoom {

constexpr std::size_t kKeptSets = 32;

class ZoomBackend : public Backend {
 public:
  explicit ZoomBackend(std::string directory);

  Status List(std::vector<DatabaseEntry>* out) override;
  Status Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) override;
  bool Available(const std::string& location) const override;
  bool NeedsServer() const override { return false; }

  // One line per target file skipped by the last List.
  std::string problems() const;

 private:
  std::string directory_;
  mutable std::mutex mutex_;  // guards problems_
  std::string problems_;
};

// Opens one target from its configuration (for tests and tools).
Status OpenTarget(const TargetConfig& config, std::shared_ptr<OpenDatabase>* out);

}  // namespace qdb::zoom
