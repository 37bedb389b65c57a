// KnownUserNumbers.cc: the table of honoured user numbers and its file.
#include "daemon/KnownUserNumbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/Io.h"
#include "weblib/StateLifetime.h"

namespace nimbald {
namespace {

constexpr std::uint64_t kLowest = 2;
constexpr std::uint64_t kHighest = std::uint64_t{1} << 62;
// A table of this many numbers is some hundred times what the caps on users
// let in per day; a larger file is not ours.
constexpr std::size_t kMaxFile = 64u << 20;

// The decimal number at the start of `text`, which moves past it; false when
// there is none or it does not fit.
bool TakeNumber(std::string_view& text, std::uint64_t& value) {
  std::size_t i = 0;
  std::uint64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  if (i == 0 || i > 20) return false;
  text.remove_prefix(i);
  value = n;
  return true;
}

bool TakeBlank(std::string_view& text) {
  if (text.empty() || text.front() != ' ') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

void KnownUserNumbers::NoteDrawn(std::uint64_t number, std::time_t now) {
  numbers_[number] = Seen{now, false};
  dirty_ = true;
}

void KnownUserNumbers::NoteSeen(std::uint64_t number, std::time_t now) {
  Seen& seen = numbers_[number];
  // A request a second later says nothing the file must keep at once.
  if (seen.returned && seen.last == now) return;
  seen.last = now;
  seen.returned = true;
  dirty_ = true;
}

void KnownUserNumbers::Forget(std::uint64_t number) {
  if (numbers_.erase(number) != 0) dirty_ = true;
}

std::size_t KnownUserNumbers::Expire(std::time_t now) {
  std::size_t gone = 0;
  for (auto it = numbers_.begin(); it != numbers_.end();) {
    // A time ahead of the clock (the clock was set back, or a file from
    // elsewhere) counts from now, so that nothing stays for ever.
    if (it->second.last > now) it->second.last = now;
    const std::time_t keep = it->second.returned ? lifetime_ : weblib::kUnreturnedStateSeconds;
    if (now - it->second.last > keep) {
      it = numbers_.erase(it);
      ++gone;
    } else {
      ++it;
    }
  }
  if (gone != 0) dirty_ = true;
  return gone;
}

std::string KnownUserNumbers::Text() const {
  std::string text;
  text.reserve(numbers_.size() * 34);
  char line[64];
  for (const auto& [number, seen] : numbers_) {
    int n =
        std::snprintf(line, sizeof line, "%llu %lld %d\n", static_cast<unsigned long long>(number),
                      static_cast<long long>(seen.last), seen.returned ? 1 : 0);
    if (n > 0) text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

std::size_t KnownUserNumbers::Parse(std::string_view text) {
  std::size_t added = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    std::uint64_t number = 0, last = 0, returned = 0;
    if (!TakeNumber(line, number) || !TakeBlank(line) || !TakeNumber(line, last) ||
        !TakeBlank(line) || !TakeNumber(line, returned) || !line.empty()) {
      continue;
    }
    if (number < kLowest || number > kHighest || returned > 1 ||
        last > static_cast<std::uint64_t>(INT64_MAX)) {
      continue;
    }
    numbers_[number] = Seen{static_cast<std::time_t>(last), returned == 1};
    ++added;
  }
  return added;
}

bool KnownUserNumbers::Save(const char* path) {
  const std::string tmp = std::string(path) + ".tmp";
  platform::UniqueFd fd =
      platform::OpenFile(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!fd) return false;
  const std::string text = Text();
  bool ok =
      platform::WriteAll(fd.get(), text.data(), text.size()).ok() && ::fchmod(fd.get(), 0600) == 0;
  ok = fd.Close() == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  dirty_ = false;
  return true;
}

void KnownUserNumbers::Load(const char* path) {
  platform::UniqueFd fd = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return;
  std::string text;
  // A file past its cap is not ours to trust: start with no numbers.
  if (!platform::ReadToEnd(fd.get(), text, kMaxFile).ok()) text.clear();
  Parse(text);
  dirty_ = false;
}

}  // namespace nimbald
