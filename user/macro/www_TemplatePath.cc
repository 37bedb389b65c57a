// www_TemplatePath.cc: template directories and the whole-file read.
#include "user/macro/www_TemplatePath.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "coreapi/core_Handle.h"
#include "user/session/www_FileStamp.h"
#include "user/session/www_Session.h"

namespace {

// Templates already read, by path. A page reads its template on every
// request; while the file keeps its stamp the text in memory is the file's.
// Only settled files are kept (see www_FileStamp), and only a few hundred
// kilobytes in all, so that an idle session process stays small.
class TemplateMemory {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxBytes = 512 * 1024;

  // How long a file's stamp, once looked at, is taken as it was: a page
  // includes several templates, and a stat of each on every page was a
  // good part of the page's system time.
  static constexpr std::chrono::seconds kRecheck{1};

  // The text kept for `path` when its stamp was looked at within kRecheck
  // before `now`; null otherwise.
  const std::string* FindRecent(const std::string& path, Clock::time_point now) const {
    auto it = texts_.find(path);
    if (it == texts_.end() || now - it->second.checked >= kRecheck) return nullptr;
    return &it->second.text;
  }

  // The text kept for `path` when the file still has `stamp`; the stamp then
  // counts as looked at `now`.
  const std::string* Find(const std::string& path, const www_FileStamp& stamp,
                          Clock::time_point now) {
    auto it = texts_.find(path);
    if (it == texts_.end() || it->second.stamp != stamp) return nullptr;
    it->second.checked = now;
    return &it->second.text;
  }

  void Keep(const std::string& path, const www_FileStamp& stamp, const std::string& text,
            Clock::time_point now) {
    if (!stamp.Settled() || text.size() > kMaxBytes / 4) return;
    auto it = texts_.find(path);
    if (it != texts_.end()) {
      bytes_ -= it->second.text.size();
      texts_.erase(it);
    }
    if (bytes_ + text.size() > kMaxBytes) {
      texts_.clear();
      bytes_ = 0;
    }
    texts_[path] = Entry{stamp, text, now};
    bytes_ += text.size();
  }

 private:
  struct Entry {
    www_FileStamp stamp;
    std::string text;
    Clock::time_point checked;  // when the stamp was last looked at
  };
  std::unordered_map<std::string, Entry> texts_;
  std::size_t bytes_ = 0;
};

TemplateMemory& Memory() {
  static TemplateMemory memory;
  return memory;
}

// The file's bytes with every CR that starts a CR LF pair left out.
void CopyWithoutCarriageReturns(const char* bytes, std::size_t size, std::string* text) {
  text->clear();
  text->reserve(size);
  std::size_t start = 0;
  while (start < size) {
    const void* found = std::memchr(bytes + start, '\r', size - start);
    std::size_t cr =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes) : size;
    if (cr + 1 >= size) {
      text->append(bytes + start, size - start);
      break;
    }
    text->append(bytes + start, cr - start);
    if (bytes[cr + 1] != '\n') text->push_back('\r');
    start = cr + 1;
  }
}

bool Refused(const std::string& file) {
  return file.empty() || file.find("..") != std::string::npos || file[0] == '/' ||
         file.find('\0') != std::string::npos;
}

}  // namespace

std::vector<std::string> TemplatePaths(www_Session* session, const std::string& file) {
  std::vector<std::string> paths;
  if (Refused(file)) return paths;
  // Setting() reads the session's own value or the configuration's, never a
  // "default." item stored in the session since start-up.
  std::string dirs(session->Setting("www.connection.template_directory.p", ""));
  if (dirs.empty()) dirs = session->Setting("www.connection.template_directory", "");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t comma = dirs.find(',', start);
    if (comma == std::string::npos) comma = dirs.size();
    std::string path = dirs.substr(start, comma - start);
    if (path.empty() || path.back() != '/') path += '/';
    path += file;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    paths.push_back(std::move(path));
    start = comma + 1;
  }
  return paths;
}

bool ReadTemplateFile(www_Session* session, const std::string& file, std::string* text) {
  const TemplateMemory::Clock::time_point now = TemplateMemory::Clock::now();
  for (const std::string& path : TemplatePaths(session, file)) {
    if (const std::string* recent = Memory().FindRecent(path, now)) {
      *text = *recent;
      return true;
    }
    // Only regular files of a sane size: a device or a fifo named through a
    // directory setting would never end.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTemplateBytes) {
      continue;
    }
    www_FileStamp stamp = www_FileStamp::Of(st);
    if (const std::string* known = Memory().Find(path, stamp, now)) {
      *text = *known;
      return true;
    }
    std::uint32_t size = 0;
    core_HandleId handle = core_ReadWholeFile(path.c_str(), 0, 1, &size);
    if (!handle) continue;
    const char* bytes = static_cast<const char*>(core_HandleLock(handle));
    CopyWithoutCarriageReturns(bytes, bytes ? size : 0, text);
    core_HandleUnlock(handle);
    core_HandleFree(handle);
    Memory().Keep(path, stamp, *text, now);
    return true;
  }
  return false;
}

std::string FindTemplateFile(www_Session* session, const std::string& file) {
  for (const std::string& path : TemplatePaths(session, file)) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::string();
}
