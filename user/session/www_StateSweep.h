// www_StateSweep.h: state files of users who never came back.
//
// A session for a freshly drawn user number writes its two state files after
// the first page, like every other, and a third, empty one beside them: the
// first-page mark "firstpage.WWWID.NUMBER.state". The next request for that
// number, in this process or in a later one (a relogin), removes the mark.
// Files still marked after weblib::kUnreturnedStateSeconds belong to a
// browser that loaded one page and left; the sweep removes them, with their
// mark. The daemon forgets such a number after the same time, so no browser
// that it still lets in loses its state this way.
//
// The sweep runs in the session processes (the daemon never reads their
// files): each new session sweeps its user directory once, after its first
// page has gone out.
#ifndef USER_SESSION_WWW_STATESWEEP_H
#define USER_SESSION_WWW_STATESWEEP_H

#include <ctime>

#include "prim/prString.h"

// The name that starts a first-page mark; the rest is as in the state files.
inline constexpr const char* kFirstPageMarkKind = "firstpage";

// Removes, from `directory` (empty: the current one; else ending in "/"),
// every first-page mark older than the limit at `now` and the two state files
// it marks. Returns how many marks went.
int SweepUnreturnedState(const prString& directory, std::time_t now);

#endif  // USER_SESSION_WWW_STATESWEEP_H
