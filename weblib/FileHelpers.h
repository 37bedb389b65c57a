// FileHelpers.h: path tests, directory walks, and creating, moving and
// removing files and directories. Results are small integer codes.
//
// Invariants:
//  (1) Walk visits regular files only, in ascending name order (case-blind
//      first, then exact), and never follows a symbolic link to a directory.
//  (2) directories made by MakeDirectory are mode 0700.
//  (3) MovePath never replaces an existing target.
#pragma once

#include "prim/prString.h"

enum FileCode {
  FileOk = 0,
  FileNotDirectory = 1,  // Walk asked for a path that is not a directory
  FileFailed = 3,        // the system call failed
  FileNoPath = 4,        // a null path
};

class FileInfo {
 public:
  explicit FileInfo(const char* path);
  explicit FileInfo(const prString& path);
  virtual ~FileInfo();

  virtual bool Exists() const;
  virtual bool IsFile() const;  // anything that exists and is not a directory
  virtual bool IsDirectory() const;
  // Reads the attributes again: none → all false; a directory; else a file.
  virtual void Refresh();

  const prString& Path() const { return path_; }

 protected:
  prString path_;

 private:
  bool exists_ = false;
  bool isFile_ = false;
  bool isDirectory_ = false;
};

class FileVisitor {
 public:
  virtual ~FileVisitor();
  // Called for each regular file, with its full path.
  virtual void handle(const char* path) = 0;
  virtual void SetFileName(const char* name);
  virtual void SetDirectory(const char* directory);

  const prString& FileName() const { return fileName_; }
  const prString& Directory() const { return directory_; }

 protected:
  prString fileName_;
  prString directory_;
};

class DirectoryWalker : public FileInfo {
 public:
  explicit DirectoryWalker(const char* path);
  explicit DirectoryWalker(const prString& path);

  // Visits every regular file of the directory (and of its subdirectories
  // when `recursive`): SetDirectory(directory), SetFileName(name), then
  // handle(directory + "/" + name). FileNotDirectory when the path is not a
  // directory; FileFailed when it cannot be listed; FileOk otherwise, also for
  // an empty directory. An unreadable subdirectory is skipped.
  virtual int Walk(FileVisitor& visitor, bool recursive);

 private:
  int WalkAt(FileVisitor& visitor, bool recursive, int depth);
};

// Removes an empty directory, or deletes anything else as a file.
int RemovePath(const char* path);
int RemovePath(const prString& path);
// Creates one directory, mode 0700. An existing path gives FileFailed.
int MakeDirectory(const char* path);
int MakeDirectory(const prString& path);
// Renames or moves; FileFailed when the target exists or the source does not.
// Across file systems a regular file is copied (and synced) and then deleted.
int MovePath(const char* from, const char* to);
int MovePath(const prString& from, const prString& to);

namespace weblib {

// Reads a whole text file into `out`, dropping a CR before every LF. False
// (with `out` empty) when the file cannot be read.
bool ReadTextFile(const char* path, prString& out);

// Drops a CR that stands before a LF, in place. Returns the new length.
unsigned DropCarriageReturns(char* text, unsigned length);

}  // namespace weblib
