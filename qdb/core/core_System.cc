// core_System.cc: the clock and the memory figures.
#include "coreapi/core_System.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

// Gives milliseconds from a clock that never runs backwards, and the process's memory use and
// limit in bytes. The clock's zero point is arbitrary, so only the difference between two readings
// has meaning. A memory figure of 0 stands for an unknown code or a value that could not be read.
unsigned long core_Clock() {
  using namespace std::chrono;
  return static_cast<unsigned long>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// The process's virtual size: the first field of /proc/self/statm, in pages.
unsigned long VirtualSize() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  long pageSize = sysconf(_SC_PAGESIZE);
  // For example, 2500 pages of 4096 bytes give 10240000.
  return got == 1 && pageSize > 0 ? pages * static_cast<unsigned long>(pageSize) : 0;
}

unsigned long VirtualAllowed() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<unsigned long>(limit.rlim_cur);
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // Without an address-space limit, RAM plus swap is the bound; both are counted in units of
  // mem_unit bytes.
  return (static_cast<unsigned long>(info.totalram) + info.totalswap) * info.mem_unit;
}

}  // namespace

unsigned long core_MemoryFigure(unsigned code) {
  if (code == kCoreMemoryUsed) return VirtualSize();
  if (code == kCoreMemoryAllowed) return VirtualAllowed();
  return 0;
}
