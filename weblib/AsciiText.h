// AsciiText.h: the web library's names for the byte-text helpers of
// platform/AsciiText.h.
#pragma once

#include "platform/AsciiText.h"

namespace weblib {
using platform::FoldByte;
using platform::FoldEqual;
using platform::FoldFind;
using platform::FoldStartsWith;
using platform::HexValue;
}  // namespace weblib
