// ZoomModule.cc: the entry point of the module nm_zoom (BackendModule.h).
#include "qdb/backend/BackendModule.h"
#include "qdb/zoom/ZoomBackend.h"

extern "C" qdb::Backend* nimbal_zoom_backend(const char* directory) noexcept {
  return new qdb::zoom::ZoomBackend(directory ? directory : "");
}
