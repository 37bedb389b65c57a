// KnownUserNumbers.h: the user numbers this daemon drew whose session state
// may still exist.
//
// A browser's user number is honoured only when the daemon knows it: it is
// in the user table, or here. A number a browser chose, or one whose state is
// gone, gets a freshly drawn number instead, so a link with a number in it
// cannot put a victim into a session that someone else can read.
//
// "State may still exist" is judged from what the daemon sees, never from the
// session process's files, which the daemon does not read: the session
// process keeps its state files by the same rules. A number is kept across
// idle drops and dead processes (the next request is a relogin and finds the
// files), and across restarts of the daemon (the table is saved in
// "nimbald.users"). It is forgotten
//  - kUnreturnedStateSeconds after its only request, when the browser never
//    came back after the first page (the session process sweeps those files
//    after the same time);
//  - `lifetime` seconds after its latest request otherwise;
//  - at once after a logout, which removes the state files.
//
// Invariant: every number held lies in the range DrawUserNumber draws from.
// Main thread only.
#ifndef DAEMON_KNOWNUSERNUMBERS_H
#define DAEMON_KNOWNUSERNUMBERS_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nimbald {

// The file beside the daemon's other files, mode 0600: user numbers are what
// lets a browser into a session.
inline constexpr const char* kUserNumbersFile = "nimbald.users";

class KnownUserNumbers {
 public:
  static constexpr std::time_t kDefaultLifetime = 86400;

  // Seconds a number that came back is kept after its latest request.
  void SetLifetime(std::time_t seconds) { lifetime_ = seconds; }

  bool Contains(std::uint64_t number) const { return numbers_.count(number) != 0; }
  std::size_t Count() const { return numbers_.size(); }

  // A number drawn for a request at `now`.
  void NoteDrawn(std::uint64_t number, std::time_t now);
  // A later request for a number (one drawn, or one known from before).
  void NoteSeen(std::uint64_t number, std::time_t now);
  // The user logged out: the state is gone.
  void Forget(std::uint64_t number);
  // Forgets every number past its time at `now`; returns how many went.
  std::size_t Expire(std::time_t now);

  // One line "NUMBER LAST-SEEN RETURNED" per number (RETURNED 0 or 1).
  std::string Text() const;
  // Adds the numbers of a text made by Text(); lines of any other form, and
  // numbers outside the drawn range, are skipped. Returns how many were added.
  std::size_t Parse(std::string_view text);

  // Changed since the last Save or Load.
  bool Dirty() const { return dirty_; }
  // Writes the file (a new file renamed over the old one); false on failure.
  bool Save(const char* path);
  // Reads the file when it exists; a missing file is an empty table.
  void Load(const char* path);

 private:
  struct Seen {
    std::time_t last = 0;
    bool returned = false;  // seen at more than one request
  };
  std::unordered_map<std::uint64_t, Seen> numbers_;
  std::time_t lifetime_ = kDefaultLifetime;
  bool dirty_ = false;
};

}  // namespace nimbald

#endif
