// BackendModule.h: a backend built as a module of its own, loaded by the
// client classes only when a site configures it (the Z39.50 targets, whose
// client library a process without targets should never map).
// The module lives beside nm_wrap and exports one C function of this type;
// the Backend it returns belongs to the caller. The module is never
// unloaded, so the backend's code outlives every object it made.
#pragma once

#include "qdb/backend/Backend.h"

namespace qdb {

using BackendFactory = Backend* (*)(const char* directory);

// The module of the Z39.50 targets and its factory.
constexpr const char* kZoomModuleFile = "libnm_zoom.so";
constexpr const char* kZoomModuleSymbol = "nimbal_zoom_backend";

// MARC writing from the same module: `count` records in MARCXML (a
// collection) or ISO 2709 appended to *out; false when YAZ refused one.
struct RoleValues;
using MarcExportFunction = bool (*)(const RoleValues* records, std::size_t count, bool xml,
                                    std::string* out);
constexpr const char* kMarcExportSymbol = "nimbal_marc_export";

}  // namespace qdb
