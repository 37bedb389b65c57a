// www_DatabaseMacros.h: the table of the group "Database List & Database
// Macros" (www_DatabaseHelper), in search order.
#pragma once

#include "user/macro/www_MacroHelper.h"

const MacroTableRow* DatabaseMacroTable();

// Deepest heading level the database tree draws ("L31"): a deeper or
// shallower level counts as this one, so a damaged entry cannot make the
// page grow without bound.
inline constexpr long kMaxTreeLevel = 16;
