// MailAddress.h: the one rule for a single mail address, shared by the
// session process (before it starts the mail program) and the mail program.
#pragma once

#include <string_view>

namespace platform {

// True for exactly one plain address "local@domain": one "@" with text on
// both sides; no leading "-" (it would read as an option); only printable
// ASCII; and none of the bytes that separate, quote or route addresses
// (blank , ; " ' < > ( ) \ ` [ ] :). So quoted local parts, address
// literals and non-ASCII addresses are refused, which the mail path does not
// carry.
bool IsSingleMailAddress(std::string_view address);

}  // namespace platform
