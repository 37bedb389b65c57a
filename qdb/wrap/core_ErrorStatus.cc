// core_ErrorStatus.cc: error-status start-up and the message file reader.
#include "coreapi/core_ErrorStatus.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "coreapi/core_Handle.h"

namespace {

// Registers error texts under numeric codes, taken either from a message file or from prefixed
// configuration entries; both routes end in core_ErrorSetMessage and refuse code 0. LoadMessages
// reads the file whole, LoadMessageText cuts it into lines, and ParseMessageLine splits each one.
// Bad lines are counted, while unsuitable configuration names are passed over silently.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "<code> <text>" or "<code>=<text>"; code decimal, or hexadecimal after
// "0x". False for a line that is not of that form.
bool ParseMessageLine(std::string_view line, long& code, std::string& text) {
  // strtol needs a terminating null, which a view does not promise. The message text is taken from
  // line, so this cut does not shorten it.
  std::string head(line.substr(0, std::min<std::size_t>(line.size(), 32)));
  const char* start = head.c_str();
  char* end = nullptr;
  errno = 0;
  // The base is chosen by hand so that a leading zero does not mean octal: 010 is ten, 0x10
  // sixteen.
  int base = (head.size() > 2 && head[0] == '0' && (head[1] == 'x' || head[1] == 'X')) ? 16 : 10;
  long value = std::strtol(start, &end, base);
  if (end == start || errno != 0 || value == 0) return false;
  // For "0x10 = Disk full" the code is 16 and rest shrinks from " = Disk full" to "Disk full". A
  // code run into other text, as in 12abc, is refused.
  std::string_view rest = line.substr(static_cast<std::size_t>(end - start));
  if (!rest.empty() && !IsBlank(rest.front()) && rest.front() != '=') return false;
  rest = Trim(rest);
  if (!rest.empty() && rest.front() == '=') rest = Trim(rest.substr(1));
  if (rest.empty()) return false;
  code = value;
  text.assign(rest);
  return true;
}

}  // namespace

void core_ErrorStatus::Initialize() {
  core_ErrorCloseLast();
  core_ErrorOpenLevel();
}

void core_ErrorStatus::SetErrorConfig(const core_Config* config, const char* prefix) {
  if (config == nullptr || prefix == nullptr || *prefix == '\0') return;
  // With the dot included, prefix err matches err.12 but not error.12.
  std::string lead = std::string(prefix) + ".";
  std::size_t n = lead.size();
  // The store's walk position is its own; walk a copy's to leave the
  // caller's walk alone.
  core_Config copy(*config);
  for (const core_ConfigItem* item = copy.FirstItem(); item; item = copy.NextItem()) {
    const char* name = item->GetName();
    if (strncasecmp(name, lead.c_str(), n) != 0) continue;
    char* end = nullptr;
    long code = std::strtol(name + n, &end, 10);
    // What follows the prefix must be a number to its end: err.12 passes, err.12a and err.0 do
    // not.
    if (end == name + n || *end != '\0' || code == 0) continue;
    core_ErrorSetMessage(code, item->GetValue());
  }
}

int core_ErrorStatus::LoadMessageText(std::string_view text) {
  int bad = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    long code = 0;
    std::string message;
    if (ParseMessageLine(line, code, message)) {
      core_ErrorSetMessage(code, message.c_str());
    } else {
      ++bad;
    }
  }
  return bad;
}

// True means the file was read, even if some lines were bad.
bool core_ErrorStatus::LoadMessages(const char* path, int* badLines) {
  if (badLines) *badLines = 0;
  std::uint32_t size = 0;
  core_HandleId h = core_ReadWholeFile(path, 0, 1, &size);
  if (h == 0) return false;
  int bad = LoadMessageText(std::string_view(static_cast<const char*>(core_HandleLock(h)), size));
  // The parsed view points into the locked block, so it is released only after LoadMessageText
  // returns.
  core_HandleUnlock(h);
  core_HandleFree(h);
  if (badLines) *badLines = bad;
  return true;
}
