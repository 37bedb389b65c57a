// Errno.cc: error texts through the thread-safe strerror_r.
#include "platform/Errno.h"

#include <cstring>

namespace platform {

std::string ErrnoText(int error) {
  char buffer[128];
  // g++ on glibc gives the GNU strerror_r, which returns the text it chose.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string CallFailedText(std::string_view call, std::string_view argument, int error) {
  std::string text(call);
  text += "()";
  if (!argument.empty()) {
    text += " \"";
    text += argument;
    text += '"';
  }
  text += " failed (";
  text += std::to_string(error);
  text += ": ";
  text += ErrnoText(error);
  text += ')';
  return text;
}

}  // namespace platform
