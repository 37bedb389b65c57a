// FileHelpers.cc: path tests, sorted directory walks, and the create, move
// and remove helpers, on POSIX calls.
#include "weblib/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Io.h"

namespace {

// Deeper trees than this are not walked; it bounds the recursion.
constexpr int kMaxWalkDepth = 64;

std::string JoinPath(const char* directory, const char* name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// NTFS listed names case-blind; sites depend on that order (first wins in
// the document cache, provider order), so sort the same way, with an exact
// tie-break so the order is total.
bool NameBefore(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  if (c != 0) return c < 0;
  return a < b;
}

bool ListDirectory(const char* path, std::vector<std::string>& names) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  while (struct dirent* entry = readdir(dir)) {
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    names.emplace_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), NameBefore);
  return true;
}

// rename(2) cannot cross file systems (EXDEV): copy the file next to its new
// name, sync it, and only then delete the original.
bool CopyThenDelete(const char* from, const char* to) {
  struct stat st;
  if (::lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  platform::UniqueFd in = platform::OpenFile(from, O_RDONLY);
  if (!in) return false;
  platform::UniqueFd out = platform::OpenFile(to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
  if (!out) return false;
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t r = platform::ReadSome(in.get(), buffer, sizeof buffer);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (!platform::WriteAll(out.get(), buffer, static_cast<std::size_t>(r)).ok()) {
      ok = false;
      break;
    }
  }
  if (ok && platform::SyncFile(out.get()) != 0) ok = false;
  if (out.Close() != 0) ok = false;
  if (!ok) {
    ::unlink(to);
    return false;
  }
  if (::unlink(from) != 0) {
    ::unlink(to);  // keep one copy, not two
    return false;
  }
  return true;
}

// A rename that never replaces an existing target.
int RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace: test first.
  struct stat st;
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

// ---- FileInfo

FileInfo::FileInfo(const char* path) : path_(path) { FileInfo::Refresh(); }
FileInfo::FileInfo(const prString& path) : path_(path) { FileInfo::Refresh(); }
FileInfo::~FileInfo() = default;

bool FileInfo::Exists() const { return exists_; }
bool FileInfo::IsFile() const { return isFile_; }
bool FileInfo::IsDirectory() const { return isDirectory_; }

void FileInfo::Refresh() {
  exists_ = isFile_ = isDirectory_ = false;
  struct stat st;
  if (path_.GetSize() == 0 || ::stat(path_, &st) != 0) return;
  exists_ = true;
  isDirectory_ = S_ISDIR(st.st_mode);
  isFile_ = !isDirectory_;
}

// ---- FileVisitor

FileVisitor::~FileVisitor() = default;
void FileVisitor::SetFileName(const char* name) { fileName_ = name; }
void FileVisitor::SetDirectory(const char* directory) { directory_ = directory; }

// ---- DirectoryWalker

DirectoryWalker::DirectoryWalker(const char* path) : FileInfo(path) {}
DirectoryWalker::DirectoryWalker(const prString& path) : FileInfo(path) {}

int DirectoryWalker::Walk(FileVisitor& visitor, bool recursive) {
  return WalkAt(visitor, recursive, 0);
}

int DirectoryWalker::WalkAt(FileVisitor& visitor, bool recursive, int depth) {
  if (!IsDirectory()) return FileNotDirectory;
  std::vector<std::string> names;
  if (!ListDirectory(path_, names)) return FileFailed;
  for (const std::string& name : names) {
    const std::string entry = JoinPath(path_, name.c_str());
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // Follow a link to a file, never one to a directory: it could loop.
      if (::stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (recursive && depth < kMaxWalkDepth) {
        DirectoryWalker sub(entry.c_str());
        sub.WalkAt(visitor, recursive, depth + 1);
      }
    } else if (S_ISREG(st.st_mode)) {
      visitor.SetDirectory(path_);
      visitor.SetFileName(name.c_str());
      visitor.handle(entry.c_str());
    }
  }
  return FileOk;
}

// ---- path operations

int RemovePath(const char* path) {
  if (!path) return FileNoPath;
  struct stat st;
  if (::lstat(path, &st) != 0) return FileFailed;
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(path) : ::unlink(path);
  return rc == 0 ? FileOk : FileFailed;
}

int RemovePath(const prString& path) { return RemovePath(static_cast<const char*>(path)); }

int MakeDirectory(const char* path) {
  if (!path) return FileNoPath;
  return ::mkdir(path, 0700) == 0 ? FileOk : FileFailed;
}

int MakeDirectory(const prString& path) { return MakeDirectory(static_cast<const char*>(path)); }

int MovePath(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return FileFailed;
  int err = RenameNoReplace(from, to);
  if (err == 0) return FileOk;
  if (err == EXDEV && CopyThenDelete(from, to)) return FileOk;
  return FileFailed;
}

int MovePath(const prString& from, const prString& to) {
  return MovePath(static_cast<const char*>(from), static_cast<const char*>(to));
}

namespace weblib {

unsigned DropCarriageReturns(char* text, unsigned length) {
  unsigned out = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  if (out < length) text[out] = '\0';
  return out;
}

bool ReadTextFile(const char* path, prString& out) {
  out = prNullString;
  if (!path) return false;
  platform::UniqueFd fd = platform::OpenFile(path, O_RDONLY);
  if (!fd) return false;
  std::string data;
  if (!platform::ReadToEnd(fd.get(), data, data.max_size()).ok()) return false;
  unsigned n = DropCarriageReturns(data.data(), static_cast<unsigned>(data.size()));
  out.Replace(data.data(), n, false);
  return true;
}

}  // namespace weblib
