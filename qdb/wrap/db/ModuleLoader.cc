// ModuleLoader.cc: dlopen beside nm_wrap's own file.
#include "qdb/wrap/db/ModuleLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// The directory nm_wrap was loaded from, with its final "/".
std::string OwnDirectory() {
  Dl_info info{};
  // dladdr finds the loaded file that holds this very function, so the path is that of the
  // library, not of the running program.
  if (!dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

void* LoadModuleSymbol(const char* file, const char* symbol) {
  // With no directory found, the bare file name goes to dlopen, which then searches the system's
  // library path.
  std::string module = OwnDirectory() + file;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // module's names from other libraries.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "module: %s\n", dlerror());
    return nullptr;
  }
  void* found = dlsym(handle, symbol);
  if (!found) std::fprintf(stderr, "module: %s lacks %s\n", module.c_str(), symbol);
  return found;
}
