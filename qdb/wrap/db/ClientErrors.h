// ClientErrors.h: the core error codes the database-client classes set, and
// small text helpers they share.
#pragma once

#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

namespace qdb {

constexpr long kErrDatabaseUnknown = 0x1101;  // no database with that identifier
constexpr long kErrDatabaseOpen = 0x1102;     // the database cannot be opened
constexpr long kErrDatabaseRead = 0x1103;     // a search, fetch or browse failed
constexpr long kErrLink = 0x1104;             // a QX URL that leads nowhere

inline bool SameTextNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

inline std::string TrimBlanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Comma pieces, trimmed, empty ones dropped.
inline std::vector<std::string> CommaPieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string piece = TrimBlanks(text.substr(pos, end - pos));
    if (!piece.empty()) out.push_back(piece);
    pos = end + 1;
  }
  return out;
}

}  // namespace qdb
