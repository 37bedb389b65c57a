// core_Export.cc: the record arrays' values through the engine's writers.
#include "coreapi/core_Export.h"

#include <string>
#include <vector>

#include "coreapi/core_Record.h"
#include "qdb/backend/BackendModule.h"
#include "qdb/engine/Export.h"
#include "qdb/wrap/db/ModuleLoader.h"

// Answers questions about export format names and writes a record array in one of them.
// core_ExportRecords turns each record into name and text pairs, sorts them by role, and passes
// the result to the RIS, BibTeX or MARC writer. A name that does not parse falls back to plain
// text in the media type and file ending, but makes the export return false.
bool core_IsExportFormat(const char* format) {
  qdb::ExportFormat f;
  return format && qdb::ParseExportFormat(format, &f);
}

const char* core_ExportMediaType(const char* format) {
  qdb::ExportFormat f;
  if (!format || !qdb::ParseExportFormat(format, &f)) return "text/plain";
  return qdb::ExportMediaType(f);
}

const char* core_ExportFileEnding(const char* format) {
  qdb::ExportFormat f;
  if (!format || !qdb::ParseExportFormat(format, &f)) return ".txt";
  switch (f) {
    case qdb::ExportFormat::kRis:
      return ".ris";
    case qdb::ExportFormat::kBibtex:
      return ".bib";
    case qdb::ExportFormat::kMarcXml:
      return ".xml";
    case qdb::ExportFormat::kIso2709:
      return ".mrc";
  }
  return ".txt";
}

bool core_ExportRecords(core_RecordArray& records, const char* format, prString& out) {
  // Cleared before the checks, so a failed export leaves no earlier text behind.
  out = "";
  qdb::ExportFormat f;
  if (!format || !qdb::ParseExportFormat(format, &f)) return false;
  std::vector<qdb::RoleValues> all;
  unsigned long n = records.CountRecords();
  for (unsigned long i = 0; i < n; ++i) {
    core_Record record = records[i];
    record.SetFieldList("");
    record.SetMarkupLevel(0);
    qdb::ExportRecord e;
    for (unsigned long k = 0; k < record.CountFields(); ++k) {
      core_RecordField& field = record[k];
      e.fields.emplace_back(field.GetShortName(), field.GetText());
    }
    all.push_back(qdb::SortByRole(e, {}));
  }
  std::string text;
  if (f == qdb::ExportFormat::kRis) {
    for (const qdb::RoleValues& r : all) text += qdb::ToRis(r);
  } else if (f == qdb::ExportFormat::kBibtex) {
    // Entries are numbered from 1, and a newline goes before each one but the first.
    for (std::size_t i = 0; i < all.size(); ++i)
      text += (i ? "\n" : "") + qdb::ToBibtex(all[i], i + 1);
  } else {
    // The symbol is looked up at the first MARC export only; a null result is kept too, so later
    // calls also return false.
    static auto marc = reinterpret_cast<qdb::MarcExportFunction>(
        LoadModuleSymbol(qdb::kZoomModuleFile, qdb::kMarcExportSymbol));
    if (!marc || !marc(all.data(), all.size(), f == qdb::ExportFormat::kMarcXml, &text))
      return false;
  }
  out = prString(text.data(), text.size());
  return true;
}
