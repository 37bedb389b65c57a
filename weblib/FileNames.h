// FileNames.h: the one builder of file names made from names a user,
// a request or a record can supply (user names, e-mail addresses, alert
// ids, history names, provider names).
//
// A plain name is 1 to 200 bytes of letters, digits, "-", "_", "@" and
// ".", and is neither "." nor "..". Anything else is refused, never
// repaired: a name that would have to change to be safe names nothing.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace weblib {

constexpr std::size_t kMaxPlainNameLength = 200;

// True when `name` may stand as one component of a path.
bool IsPlainName(std::string_view name);

// `directory` (used as it stands, with "/" added when it does not end in
// one) followed by the components joined with "/", and `extension` (".def")
// after the last. "" when the directory is empty or any component is not a
// plain name.
std::string BuildFileName(std::string_view directory,
                          std::initializer_list<std::string_view> components,
                          std::string_view extension = "");

}  // namespace weblib
