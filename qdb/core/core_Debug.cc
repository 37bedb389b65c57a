// core_Debug.cc: CoreDebug, read from NIMBAL_DEBUG when the library loads.
#include "coreapi/core_Debug.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

// Reads a base-10 number from the environment. Unset, empty, non-numeric, negative or overflowing
// text gives 0; text after the digits is ignored, so "2x" gives 2.
int core_DebugFromEnvironment() {
  const char* text = std::getenv("NIMBAL_DEBUG");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || value < 0 || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

int CoreDebug = core_DebugFromEnvironment();
