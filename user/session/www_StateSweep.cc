// www_StateSweep.cc: removing the state of sessions that never came back.
#include "user/session/www_StateSweep.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "weblib/StateLifetime.h"

// Works in two passes: it first collects the stale marks, then unlinks, so the directory does not
// change while readdir walks it. A directory that cannot be opened gives 0.
int SweepUnreturnedState(const prString& directory, std::time_t now) {
  const std::string dir = directory.GetSize() ? static_cast<const char*>(directory) : "./";
  const std::string prefix = std::string(kFirstPageMarkKind) + ".";
  constexpr std::string_view kSuffix = ".state";
  std::vector<std::string> stale;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      std::string_view name(entry->d_name);
      // Prefix and suffix take 10 + 6 characters, so a name needs at least 17; this also keeps the
      // suffix offset from wrapping.
      if (name.size() <= prefix.size() + kSuffix.size() ||
          name.substr(0, prefix.size()) != prefix ||
          name.substr(name.size() - kSuffix.size()) != kSuffix) {
        continue;
      }
      struct stat st;
      const std::string path = dir + entry->d_name;
      // lstat judges a symbolic link itself, so links are skipped. A mark exactly at the limit
      // stays.
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          now - st.st_mtime > weblib::kUnreturnedStateSeconds) {
        // From "firstpage.7.42.state" this keeps "7.42.state", which the loop below turns into
        // "partial.7.42.state" and "complete.7.42.state".
        stale.emplace_back(name.substr(prefix.size()));  // "WWWID.NUMBER.state"
      }
    }
    ::closedir(d);
  }
  for (const std::string& rest : stale) {
    // The mark last: a sweep cut short leaves it, to be finished next time.
    ::unlink((dir + "partial." + rest).c_str());
    ::unlink((dir + "complete." + rest).c_str());
    ::unlink((dir + prefix + rest).c_str());
  }
  return static_cast<int>(stale.size());
}
