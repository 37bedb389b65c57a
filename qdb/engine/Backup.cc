// Backup.cc: sqlite3_backup over a read-only source.
#include "qdb/engine/Backup.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace qdb {
namespace {

// Closes a connection on every way out.
struct Handle {
  sqlite3* db = nullptr;
  ~Handle() {
    if (db) sqlite3_close(db);
  }
};

std::string Message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

Status Copy(sqlite3* source, sqlite3* target, const std::string& from) {
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (!backup) return Status::IoError("cannot back up " + from + ": " + Message(target));
  // One step copies every page inside one read transaction: a snapshot of
  // one commit. A writer that holds the file (not in WAL mode) makes the
  // step busy; it is tried again for a while.
  int rc = SQLITE_OK;
  for (int tries = 0; tries < 600; ++tries) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return Status::IoError("cannot back up " + from + ": " + Message(target));
  return Status::Ok();
}

}  // namespace

Status BackupFile(const std::string& from, const std::string& to) {
  struct stat source_stat {};
  if (::stat(from.c_str(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode))
    return Status::NotFound("no database file " + from);
  struct stat target_stat {};
  if (::stat(to.c_str(), &target_stat) == 0) {
    if (target_stat.st_dev == source_stat.st_dev && target_stat.st_ino == source_stat.st_ino)
      return Status::Invalid("a backup of " + from + " cannot be written over itself");
    return Status::Invalid(to +
                           " exists; a backup never writes over a file: remove it, or name "
                           "another");
  }
  Handle source;
  if (sqlite3_open_v2(from.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return Status::IoError("cannot open " + from + ": " + Message(source.db));
  sqlite3_busy_timeout(source.db, 5000);
  // A file that is no database opens fine and fails at its first read.
  if (sqlite3_exec(source.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return Status::Invalid(from + " is not a database: " + Message(source.db));

  std::string temporary = to + ".part-" + std::to_string(::getpid());
  Status s;
  {
    Handle target;
    ::unlink(temporary.c_str());  // left by a run that was killed
    mode_t old = ::umask(077);
    int rc = sqlite3_open_v2(temporary.c_str(), &target.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ::umask(old);
    s = rc == SQLITE_OK ? Copy(source.db, target.db, from)
                        : Status::IoError("cannot write " + to + ": " + Message(target.db));
  }
  if (s.ok() && ::chmod(temporary.c_str(), source_stat.st_mode & 07777) != 0)
    s = Status::IoError("cannot set the mode of " + to);
  // Renamed into place only when complete; link() refuses a `to` made
  // meanwhile, where rename() would replace it.
  if (s.ok() && ::link(temporary.c_str(), to.c_str()) != 0)
    s = Status::IoError("cannot write " + to + " (it may have been made meanwhile)");
  ::unlink(temporary.c_str());
  for (const char* side : {"-journal", "-wal", "-shm"}) ::unlink((temporary + side).c_str());
  return s;
}

}  // namespace qdb
