// FileNameBuilder.h: the one check every name that reaches a file name goes
// through (user names, e-mail addresses, alert ids, history names, provider
// names): a plain base of ASCII letters, digits, "-", "_", "@" and ".", at
// most kMaxFileBase bytes, that is not "." or "..". Anything else is
// refused, never repaired, so two different names can never meet in one
// file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t kMaxFileBase = 200;

// True, with *out = name, when name is such a base; false otherwise.
bool www_PlainFileBase(std::string_view name, std::string* out);
