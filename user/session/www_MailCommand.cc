/*
 * Turns configured names, header texts and receiver lists into the pieces of a mail program call.
 * Each function works on its arguments alone and returns new strings, so they share no state.
 * ProgramPath drops backquotes through WithoutBackquotes before it checks the name.
 */
#include "user/session/www_MailCommand.h"

#include <cstring>

namespace www_mail {

std::string CleanHeaderValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '`') out += c;
  }
  return out;
}

std::string WithoutBackquotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '`') out += c;
  }
  return out;
}

std::string ProgramPath(std::string_view configuredName) {
  std::string name = WithoutBackquotes(configuredName);
  // Tested after the backquotes are gone, so a ".." wrapped in them is refused too.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::string();
  }
  return "./" + name;
}

std::vector<std::string> Arguments(const std::string& program, const std::string& file,
                                   const std::string& to, const std::string& subject,
                                   const std::string& reply) {
  std::vector<std::string> argv{program, file, to, subject};
  if (!reply.empty()) argv.push_back(reply);
  return argv;
}

std::vector<std::string> SplitReceivers(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // A missing last comma counts as one at size(), so start ends at size() + 1 and the loop stops:
  // "a, ,b" gives "a" and "b".
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

}  // namespace www_mail
