// core_Export: records written as RIS, BibTeX, MARCXML or ISO 2709, UTF-8,
// for downloads and mail. The MARC forms are written by the target module
// (libnm_zoom.so, beside nm_wrap), which holds the MARC library; without it
// they fail.
#ifndef COREAPI_CORE_EXPORT_H
#define COREAPI_CORE_EXPORT_H

#include "coreapi/core_RecordArray.h"
#include "prim/prString.h"

// True for "ris", "bibtex", "marcxml" and "iso2709" (any case).
bool core_IsExportFormat(const char* format);
// The media type and the usual file name ending (".ris") of a format.
const char* core_ExportMediaType(const char* format);
const char* core_ExportFileEnding(const char* format);

// Every record of `records` (all fields, no markup) in `format`, into out.
// False for an unknown format or a MARC form that cannot be written; out is
// then empty.
bool core_ExportRecords(core_RecordArray& records, const char* format, prString& out);

#endif
