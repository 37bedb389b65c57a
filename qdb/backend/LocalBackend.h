// LocalBackend.h: databases held as files "*.qdb" in local directories.
//
// The directories are searched in the order given; within one directory
// files are taken in name order. A file that is not a database of ours is
// skipped (and named in problems()), so one bad file never hides the others.
// A second database with an identifier already seen is skipped the same way.
// List opens the files only when a directory's files changed (names, sizes,
// modification times, the write-ahead logs included) since the last List.
// List may be called from several threads at once (the sessions of qdbd
// share one backend); they take turns.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qdb/backend/Backend.h"

namespace qdb {

class LocalBackend : public Backend {
 public:
  explicit LocalBackend(std::vector<std::string> directories);

  Status List(std::vector<DatabaseEntry>* out) override;
  // Unchanged directories are told apart by their files' names, sizes and
  // modification times (one stat a file), without a copy of the listing.
  Status ListIfChanged(std::uint64_t* generation, bool* changed,
                       std::vector<DatabaseEntry>* out) override;
  Status Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) override;
  bool Available(const std::string& location) const override;
  bool NeedsServer() const override { return false; }

  // One line per file skipped by the last List.
  const std::string& problems() const { return problems_; }

  // The directories of a volume path text: separated by ";", blanks around
  // each removed, empty pieces dropped.
  static std::vector<std::string> SplitVolumePath(const std::string& text);

 private:
  // What the directories held at the last List, and what List gave then.
  // Reads every file's status only when a directory changed (its own
  // status differs), was changed shortly before the last full reading (its
  // time stamp could hide a later change), or a second has passed since:
  // files added, removed or renamed show at once, a file changed in place
  // within a second.
  std::string Signature();
  std::string FullSignature() const;
  std::vector<std::string> directories_;
  std::mutex list_mutex_;  // guards what List keeps between calls
  std::string problems_;
  // Lists again when the signature changed; the caller holds the mutex.
  Status Relist(const std::string& signature);
  std::string signature_;
  std::vector<DatabaseEntry> listed_;
  std::uint64_t generation_ = 0;   // of listed_; changes with it
  std::string full_signature_;     // of the last full reading
  std::string directory_stamps_;   // the directories' own status then
  std::int64_t full_read_ns_ = 0;  // monotonic time of that reading
  bool stamps_trusted_ = false;    // every directory was older than a second then
};

}  // namespace qdb
