// FileNameBuilder.cc: the plain file base check.
#include "weblib/FileNameBuilder.h"

// Tests a name byte by byte against a fixed ASCII list and writes the output last, so a refused
// name leaves the caller's string unchanged.
bool www_PlainFileBase(std::string_view name, std::string* out) {
  if (name.empty() || name.size() > kMaxFileBase || name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '@' || c == '.';
    if (!ok) return false;
  }
  if (out) out->assign(name);
  return true;
}
