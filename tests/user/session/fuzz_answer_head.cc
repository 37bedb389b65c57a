// Fuzz target: header names and values offered to a command answer's head.
// Whatever is offered, the head stays lines of "Name: value" with no control
// byte, ended by one empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "user/session/www_AnswerHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  www_AnswerHead head;
  // Pairs separated by NUL, name and value by the first ":".
  while (!input.empty()) {
    std::size_t end = input.find('\0');
    std::string_view pair = input.substr(0, end);
    std::size_t colon = pair.find(':');
    if (colon != std::string_view::npos) head.Set(pair.substr(0, colon), pair.substr(colon + 1));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  std::string text = head.Text();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0) std::abort();
  std::string_view lines(text.data(), text.size() - 1);
  while (!lines.empty()) {
    std::size_t eol = lines.find('\n');
    std::string_view line = lines.substr(0, eol);
    if (line.find(": ") == std::string_view::npos) std::abort();
    for (char c : line) {
      if (c < 0x20 || c > 0x7e) std::abort();
    }
    lines.remove_prefix(eol + 1);
  }
  return 0;
}
