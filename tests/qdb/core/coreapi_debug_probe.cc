// Prints CoreDebug as nm_core read it at load.
#include <cstdio>

#include "coreapi/core_Debug.h"

int main() {
  std::printf("%d", CoreDebug);
  return 0;
}
