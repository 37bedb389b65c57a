// ZoomModule.cc: the entry point of the module nm_zoom (BackendModule.h).
#include "qdb/backend/BackendModule.h"
#include "qdb/engine/MarcExport.h"
#include "qdb/zoom/ZoomBackend.h"

// Gives the program two C-linkage calls: one makes a backend that the caller then owns, the other
// appends records to a string as MARC. Neither lets an exception out.
extern "C" qdb::Backend* nimbal_zoom_backend(const char* directory) noexcept {
  return new qdb::zoom::ZoomBackend(directory ? directory : "");
}

extern "C" bool nimbal_marc_export(const qdb::RoleValues* records, std::size_t count, bool xml,
                                   std::string* out) noexcept {
  qdb::MarcWriter writer(xml ? qdb::ExportFormat::kMarcXml : qdb::ExportFormat::kIso2709);
  out->append(writer.Head());
  // On failure the head and earlier records stay in out, without the tail.
  for (std::size_t i = 0; i < count; ++i)
    if (!writer.Write(records[i], out).ok()) return false;
  out->append(writer.Tail());
  return true;
}
