// PasswordInput.h: reading a password for the command-line tools, so that
// passwords never travel on a command line.
#pragma once

#include <string>

namespace qdb::tools {

// Reads one line as the password: from `file` when it is not empty, else
// from standard input, without echo when that is a terminal. A final CR is
// dropped. False when nothing could be read or the line is empty.
bool ReadPassword(const std::string& file, std::string* out);

}  // namespace qdb::tools
