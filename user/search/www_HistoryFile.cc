// www_HistoryFile.cc: reading and writing saved-history files.
#include "user/search/www_HistoryFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/Errno.h"
#include "platform/Io.h"
#include "platform/UniqueFd.h"

namespace history_file {

using platform::ErrnoText;
using platform::IoResult;
using platform::OpenFile;
using platform::ReadToEnd;
using platform::SyncFile;
using platform::UniqueFd;
using platform::WriteAll;

// Loads, saves and dates blocks of saved searches kept as plain text lines. Read walks the text
// line by line, adds to the block opened last, and uses one flag to tell whether a date may still
// come. Write produces the form that Read takes back, and replaces the file as a whole.
// ExpirationText turns a block's date into words with the month names here.
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

namespace {

// A longer line is cut to this size and its remainder dropped, not read as a further line.
constexpr std::size_t kMaxLine = 4095;
constexpr std::size_t kMaxFile = 4 * 1024 * 1024;

// One character becomes one blank, so the length stays and CR LF gives two blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// "(m/d/y)" exactly, with three numbers.
bool ReadDate(const std::string& line, www_SavedHistory* block) {
  if (line.size() <= 3 || line[0] != '(' || line.back() != ')') return false;
  int m = 0, d = 0, y = 0;
  char close = 0;
  // The final %c has to meet the closing parenthesis, so "(3/15/2024)" yields four fields, while
  // "(3/15)" stops at two and is left to be a search line. The block is touched only after the
  // match.
  int got = std::sscanf(line.c_str() + 1, "%d/%d/%d%c", &m, &d, &y, &close);
  if (got != 4 || close != ')') return false;
  block->hasDate = true;
  block->month = m;
  block->day = d;
  block->year = y;
  return true;
}

}  // namespace

bool Read(const std::string& path, std::vector<www_SavedHistory>* out, std::string* error) {
  out->clear();
  UniqueFd fd = OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) {
    if (errno == ENOENT) return true;
    *error = path + ": " + ErrnoText(errno);
    return false;
  }
  std::string text;
  IoResult r = ReadToEnd(fd.get(), text, kMaxFile);
  if (!r.ok()) {
    *error = path + ": " + ErrnoText(r.error);
    return false;
  }
  std::size_t from = 0;
  // True just for the line after a description; a date form further down is an ordinary search.
  bool afterDescription = false;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    std::string line = text.substr(from, (end == std::string::npos ? text.size() : end) - from);
    from = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    if (out->empty() && line.rfind("TamberlinASCII ", 0) == 0) continue;
    if (line.size() > 1 && line[0] == '[' && line.back() == ']') {
      www_SavedHistory block;
      block.description = line.substr(1, line.size() - 2);
      out->push_back(std::move(block));
      afterDescription = true;
      continue;
    }
    // Text before the first description belongs to no block and is dropped.
    if (out->empty()) continue;
    if (afterDescription && ReadDate(line, &out->back())) {
      afterDescription = false;
      continue;
    }
    afterDescription = false;
    // Stripping leading blanks also undoes the one Write puts before "[" or "(", so " (a OR b)"
    // comes back as "(a OR b)".
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    out->back().searches.push_back(line.substr(start));
  }
  return true;
}

bool Write(const std::string& path, const std::vector<www_SavedHistory>& blocks,
           std::string* error) {
  std::string text = "TamberlinASCII ";
  text += "4.0 Nimbal";
  text += "Selected Databases\n";
  for (const www_SavedHistory& b : blocks) {
    text += "[" + OneLine(b.description) + "]\n";
    if (b.hasDate) {
      text += "(" + std::to_string(b.month) + "/" + std::to_string(b.day) + "/" +
              std::to_string(b.year) + ")\n";
    }
    for (const std::string& s : b.searches) {
      std::string line = OneLine(s);
      if (!line.empty() && (line[0] == '[' || line[0] == '(')) line.insert(0, " ");
      text += line + "\n";
    }
  }
  std::string dir = std::filesystem::path(path).parent_path().string();
  std::string temp = (dir.empty() ? std::string(".") : dir) + "/.histtemp-XXXXXX";
  // mkostemp puts the real name in place of the X's inside temp, which the removal and the rename
  // below depend on. It creates the file readable and writable by its owner alone, and the renamed
  // file keeps that mode.
  int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) {
    *error = temp + ": " + ErrnoText(errno);
    return false;
  }
  UniqueFd fd(raw);
  IoResult w = WriteAll(fd.get(), text.data(), text.size());
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file. SyncFile runs only after a full write, hence the choice between errno and
  // w.error.
  if (!w.ok() || SyncFile(fd.get()) != 0) {
    *error = path + ": " + ErrnoText(w.ok() ? errno : w.error);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  }
  fd.reset();
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    *error = path + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::string ExpirationText(const www_SavedHistory& block, std::time_t now) {
  if (!block.hasDate) return "never";
  std::tm midnight{};
  // std::tm counts years from 1900 and months from 0: 3/15/2024 becomes 124, 2 and 15. The -1 lets
  // mktime work out daylight saving time for that day.
  midnight.tm_year = block.year - 1900;
  midnight.tm_mon = block.month - 1;
  midnight.tm_mday = block.day;
  midnight.tm_isdst = -1;
  std::time_t at = std::mktime(&midnight);
  // The day itself already counts as expired once its midnight has passed; a date mktime cannot
  // represent does too.
  if (at == static_cast<std::time_t>(-1) || at < now) return "Expired";
  // ReadDate checks no ranges and mktime accepts month 13 as the next January, so the index needs
  // its own guard.
  const char* name = block.month >= 1 && block.month <= 12 ? kMonths[block.month - 1] : "";
  return std::string(name) + " " + std::to_string(block.day) + " " + std::to_string(block.year);
}

}  // namespace history_file
