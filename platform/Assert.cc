// Assert.cc: what a failed assertion does.
#include "platform/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

void AssertFailed(const char* text, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  std::abort();
}

bool NeverHappened(const char* text, const char* file, int line) noexcept {
#ifndef NDEBUG
  // AssertFailed never returns, so this branch needs no return value.
  AssertFailed(text, file, line);
#else
  static std::mutex mutex;
  // Allocated once and never freed, so a call made while statics are being destroyed at exit still
  // finds it.
  static std::set<std::pair<const char*, int> >* seen = new std::set<std::pair<const char*, int> >;
  std::lock_guard<std::mutex> lock(mutex);
  // insert reports true only for a new file and line pair, so a place that fires in a loop writes
  // one line.
  if (seen->insert({file, line}).second) {
    std::fprintf(stderr, "%s:%d: unexpected: %s (recovered)\n", file, line, text);
  }
  return true;
#endif
}

}  // namespace platform
