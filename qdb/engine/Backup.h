// Backup.h: a copy of a database file (or of any SQLite file of the service,
// such as the accounts file), safe while the file is served and loaded.
//
// The copy is made with SQLite's online backup from one read transaction,
// so it is the file as one commit left it: a load running meanwhile is in
// it up to some batch, never half of a batch. In WAL mode the read does not
// hold the writers back.
#pragma once

#include <string>

#include "qdb/engine/Status.h"

namespace qdb {

// Copies the SQLite file `from` to the new file `to`, which gets the mode of
// `from`. `to` is written under a temporary name beside it and renamed into
// place when complete, so a failure leaves no partial file. Refused: a `to`
// that exists (a backup never overwrites, so swapped arguments cannot
// destroy a database), the file itself, and a `from` that is no SQLite
// database.
Status BackupFile(const std::string& from, const std::string& to);

}  // namespace qdb
