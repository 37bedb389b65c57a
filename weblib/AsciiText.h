// AsciiText.h: small byte-text helpers shared by the web library's parsers.
// ASCII letters fold; every other byte compares as it is. Nothing allocates.
#pragma once

#include <cstddef>
#include <string_view>

namespace weblib {

constexpr char FoldByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  }
  return true;
}

inline bool FoldStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && FoldEqual(text.substr(0, prefix.size()), prefix);
}

// Position of the first case-blind occurrence of `pattern` (which must be
// lower case) at or after `from`, or npos.
inline std::size_t FoldFind(std::string_view text, std::string_view pattern,
                            std::size_t from = 0) {
  const std::size_t m = pattern.size();
  if (m == 0) return from <= text.size() ? from : std::string_view::npos;
  if (text.size() < m) return std::string_view::npos;
  const char first = pattern[0];
  const std::string_view rest = pattern.substr(1);
  for (std::size_t i = from, last = text.size() - m; i <= last; ++i) {
    if (FoldByte(text[i]) == first && FoldEqual(text.substr(i + 1, m - 1), rest)) return i;
  }
  return std::string_view::npos;
}

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace weblib
