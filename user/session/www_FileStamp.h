// www_FileStamp.h: what tells one version of a file from another without
// reading it: device, inode, size, modification and change times.
//
// A file read or written earlier can be taken from memory while its stamp is
// unchanged: every write, truncation, rename over it or change of its mode
// gives it a new change time or a new inode. The kernel's file times are
// coarse (a clock tick), so two writes within one tick can leave the same
// times; Settled() tells a stamp whose times lie far enough in the past that
// any later write must give it different ones.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

struct www_FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds

  static www_FileStamp Of(const struct stat& st) {
    www_FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = Nanoseconds(st.st_mtim);
    s.changed = Nanoseconds(st.st_ctim);
    return s;
  }

  bool Known() const { return size >= 0; }

  bool operator==(const www_FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified == o.modified &&
           changed == o.changed;
  }
  bool operator!=(const www_FileStamp& o) const { return !(*this == o); }

  // True when both times lie at least two seconds in the past.
  bool Settled() const {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const std::int64_t limit = Nanoseconds(now) - 2000000000LL;
    return modified < limit && changed < limit;
  }

 private:
  static std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }
};
