// AsciiText.h: byte-text case folding for every layer's parsers.
// ASCII letters fold; every other byte compares as it is. Only ToUpper and
// ToLower allocate.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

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
// lower case) at or after `from`, or npos. Candidates are found with memchr
// for both cases of the first byte, each searched once over the text.
inline std::size_t FoldFind(std::string_view text, std::string_view pattern, std::size_t from = 0) {
  const std::size_t m = pattern.size();
  if (m == 0) return from <= text.size() ? from : std::string_view::npos;
  if (text.size() < m || from > text.size() - m) return std::string_view::npos;
  const char lower = pattern[0];
  const char upper =
      (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - ('a' - 'A')) : lower;
  const std::string_view rest = pattern.substr(1);
  const char* base = text.data();
  const std::size_t end = text.size() - m + 1;  // candidates lie below end
  // The next place of each case of the first byte at or after i (end: none).
  auto next = [&](char c, std::size_t i) -> std::size_t {
    if (i >= end) return end;
    const void* p = std::memchr(base + i, c, end - i);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - base) : end;
  };
  std::size_t atLower = next(lower, from);
  std::size_t atUpper = upper == lower ? end : next(upper, from);
  while (true) {
    const std::size_t i = atLower < atUpper ? atLower : atUpper;
    if (i >= end) return std::string_view::npos;
    if (FoldEqual(text.substr(i + 1, m - 1), rest)) return i;
    if (i == atLower) atLower = next(lower, i + 1);
    if (i == atUpper) atUpper = next(upper, i + 1);
  }
}

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with ASCII letters in upper (lower) case; other bytes as they are.
inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

inline std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldByte(c);
  return out;
}

}  // namespace platform
