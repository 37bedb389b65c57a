// PasswordInput.cc: reading a password for the command-line tools.
#include "qdb/protocol/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace qdb::tools {

// Both sources end in one getline. On a terminal the settings are saved, echo is cleared for that
// single read, and the saved settings return before the result is judged, so a failed read also
// restores them.
bool ReadPassword(const std::string& file, std::string* out) {
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, *out)) return false;
  } else {
    termios saved{};
    bool tty = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
    if (tty) {
      std::fprintf(stderr, "password: ");
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(0, TCSANOW, &quiet);
    }
    bool ok = static_cast<bool>(std::getline(std::cin, *out));
    if (tty) {
      ::tcsetattr(0, TCSANOW, &saved);
      std::fprintf(stderr, "\n");
    }
    if (!ok) return false;
  }
  // getline strips only the LF, so a CRLF line arrives as "abc\r"; a lone CR becomes empty and
  // fails below.
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return !out->empty();
}

}  // namespace qdb::tools
