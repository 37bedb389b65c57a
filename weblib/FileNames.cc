// FileNames.cc: plain names and the paths built from them.
#include "weblib/FileNames.h"

namespace weblib {

// Checks single names and joins them under a directory. The slash is outside the accepted bytes,
// so a component cannot bring in a further directory level.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlainNameLength) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '@' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string BuildFileName(std::string_view directory,
                          std::initializer_list<std::string_view> components,
                          std::string_view extension) {
  if (directory.empty() || components.size() == 0) return std::string();
  std::string path(directory);
  if (path.back() != '/') path += '/';
  bool first = true;
  for (std::string_view c : components) {
    // One refused component throws away the path built so far, so callers must test for an empty
    // result.
    if (!IsPlainName(c)) return std::string();
    if (!first) path += '/';
    path += c;
    first = false;
  }
  // Only the components are checked; directory and extension go in as given.
  path += extension;
  return path;
}

}  // namespace weblib
