// LoginHolder.h: who holds a live login in the accounts file, told so that
// a holder that has ended can never be mistaken for a live one.
//
// A program that logs a user in (qdbd, or a session process over a local
// accounts file) writes one row per live login with its holder text and
// removes the row at the logout. A crash leaves the row behind; the row then
// names a process that no longer runs and is not counted. The holder text
// is "BOOT:PID:START": the kernel's boot id, the process id and the process's
// start time in clock ticks after boot, so a process id used again, or a
// machine started again, never revives a dead holder.
#pragma once

#include <string>

namespace qdb::server {

// This process as a holder. The same text for the life of the process.
const std::string& ThisLoginHolder();

// True while the holder's process runs. False for a holder of another boot,
// a process that has ended, a process id now used by a process started at
// another time, and a text that is not a holder.
bool LoginHolderAlive(const std::string& holder);

// The holder text of process `pid` now ("" when it does not run); tests
// use it to name processes of their own.
std::string LoginHolderOf(long pid);

}  // namespace qdb::server
