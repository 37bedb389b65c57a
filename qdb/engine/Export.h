// Export.h: records written in the formats reference managers and other
// catalogues read: RIS and BibTeX here, MARCXML and ISO 2709 in
// MarcExport.h (they need YAZ).
//
// A field's part in an exported record (its role: title, author, year...)
// comes from the database item "export.FIELD" when there is one
// ("export.TI = title"), else from the short names of the catalogue
// databases (TI title, AU author, PY year, ...). Fields without a role are
// left out. Every text is UTF-8 in and out.
// Invariants of the output: (1) RIS: every line is "XX  - value", no value
// holds a line end, each record opens with TY and closes with ER; (2)
// BibTeX: braces in every value balance, and the characters TeX gives a
// meaning (\ { } % & # $ _ ~ ^) are escaped, so no value ends its field.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/Status.h"

namespace qdb {

enum class ExportFormat { kRis, kBibtex, kMarcXml, kIso2709 };

// "ris", "bibtex" (or "bib"), "marcxml", "iso2709" (or "marc"), any case.
bool ParseExportFormat(std::string_view name, ExportFormat* out);
const char* ExportFormatName(ExportFormat format);
// The media type of a file in the format.
const char* ExportMediaType(ExportFormat format);

enum class ExportRole {
  kNone,
  kAccession,
  kTitle,
  kAuthor,
  kYear,
  kPublisher,
  kEdition,
  kDescription,
  kSeries,
  kNote,
  kContents,
  kAbstract,
  kSubject,
  kLanguage,
  kIsbn,
  kClassification,
  kUrl,
};

// One record to export: its values by short name, in record order. A value
// holding line feeds is several values (record texts join repeats by LF).
struct ExportRecord {
  std::vector<std::pair<std::string, std::string>> fields;
};

// What each role holds in one record, in record order.
struct RoleValues {
  std::vector<std::string> of[static_cast<int>(ExportRole::kUrl) + 1];
  const std::vector<std::string>& Get(ExportRole r) const { return of[static_cast<int>(r)]; }
  // The values of a role joined by `separator`.
  std::string Joined(ExportRole r, std::string_view separator) const;
};

// The role of a field: the database's "export.FIELD" item among `items`
// (a role name: "title", "author", ...; "none" leaves the field out), else
// the default for its short name.
using ExportItems = std::vector<std::pair<std::string, std::string>>;
ExportRole RoleOf(std::string_view short_name, const ExportItems& items);
RoleValues SortByRole(const ExportRecord& record, const ExportItems& items);

// The record in RIS (lines end with CR LF, as the format asks).
std::string ToRis(const RoleValues& record);
// The record as one BibTeX entry. Its key is made of the letters, digits
// and ":-_." of the accession number; "record" and `number` stand before
// it when it does not begin with a letter.
std::string ToBibtex(const RoleValues& record, std::size_t number);

// The year of a value: its first run of four digits, else empty.
std::string YearOf(std::string_view value);

}  // namespace qdb
