// www_TemplatePath.cc: template directories and the whole-file read.
#include "user/macro/www_TemplatePath.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "coreapi/core_Handle.h"
#include "user/session/www_Session.h"

namespace {

bool Refused(const std::string& file) {
  return file.empty() || file.find("..") != std::string::npos || file[0] == '/' ||
         file.find('\0') != std::string::npos;
}

}  // namespace

std::vector<std::string> TemplatePaths(www_Session* session, const std::string& file) {
  std::vector<std::string> paths;
  if (Refused(file)) return paths;
  std::string dirs = session->GetItem("www.connection.template_directory.p", "");
  if (dirs.empty()) dirs = session->GetItem("www.connection.template_directory", "");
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
  for (const std::string& path : TemplatePaths(session, file)) {
    // Only regular files of a sane size: a device or a fifo named through a
    // directory setting would never end.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTemplateBytes) {
      continue;
    }
    std::uint32_t size = 0;
    core_HandleId handle = core_ReadWholeFile(path.c_str(), 0, 1, &size);
    if (!handle) continue;
    const char* bytes = static_cast<const char*>(core_HandleLock(handle));
    text->clear();
    text->reserve(bytes ? size : 0);
    for (std::uint32_t i = 0; bytes && i < size; ++i) {
      if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
      *text += bytes[i];
    }
    core_HandleUnlock(handle);
    core_HandleFree(handle);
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
