// SessionTestSupport.h: a private working directory for one test, and small
// file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace session_test {

// Makes a fresh directory and makes it current; goes back and removes it at
// the end. Tests run as separate processes, so the current directory is
// theirs alone.
class ScratchDir {
 public:
  // Lower-case throughout: template paths are looked up lower-cased.
  ScratchDir() {
    std::random_device random;
    for (;;) {
      path_ = "/tmp/nimbal-session-";
      for (int i = 0; i < 12; ++i) path_ += static_cast<char>('a' + random() % 26);
      if (::mkdir(path_.c_str(), 0700) == 0) break;
    }
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  if (executable) ::chmod(path.c_str(), 0755);
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline unsigned Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace session_test
