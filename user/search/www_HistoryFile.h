// www_HistoryFile.h: the file of saved search histories of one user and
// e-mail address: blocks of a description line "[...]", an optional date
// line "(month/day/year)" and one line per search.
//
// Writing keeps the file readable whatever the texts hold: CR and LF in a
// description or a search become blanks, and a search line that would begin
// with "[" or "(" (which a reader takes for a description or a date) begins
// with a blank instead. A file is replaced through a temporary file of a
// name of its own, made in the same directory and renamed over it, so a
// reader never sees half a file and two writers never share one.
#pragma once

#include <ctime>
#include <string>
#include <vector>

struct www_SavedHistory {
  std::string description;
  bool hasDate = false;
  int month = 0, day = 0, year = 0;  // as written
  std::vector<std::string> searches;
};

namespace history_file {

// The twelve full English month names.
extern const char* const kMonths[12];

// The file's blocks; false when it cannot be read (an absent file gives
// true and no blocks). Lines are read up to 4095 bytes.
bool Read(const std::string& path, std::vector<www_SavedHistory>* out, std::string* error);
// Writes the blocks (with the header line) through a unique temporary file
// renamed over path; false, with the system's reason, when it fails (the
// old file is then unchanged).
bool Write(const std::string& path, const std::vector<www_SavedHistory>& blocks,
           std::string* error);
// "Expired" when the local midnight of the block's date lies before `now`,
// else "Month day year"; "never" without a date.
std::string ExpirationText(const www_SavedHistory& block, std::time_t now);

}  // namespace history_file
