// StateLifetime.h: how long both programs keep the state of a user who
// never came back after the first page.
//
// The daemon forgets such a user number, and the session process sweeps its
// state files, after the same time: a number the daemon still honours finds
// its files, and the files of a number it has forgotten go. Browsers that
// load one page and leave (a crawler, a flood) leave nothing for longer.
#pragma once

#include <ctime>

namespace weblib {

inline constexpr std::time_t kUnreturnedStateSeconds = 3600;

}  // namespace weblib
