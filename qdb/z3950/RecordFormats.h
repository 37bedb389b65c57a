// RecordFormats.h: a record of ours as the record syntaxes and SRU schemas
// the server offers: ISO 2709 (usmarc), MARCXML, Dublin Core and SUTRS.
#pragma once

#include <string>

#include "qdb/backend/Backend.h"
#include "qdb/engine/Export.h"

namespace qdb::z3950 {

enum class RecordForm { kIso2709, kMarcXml, kDublinCore, kSutrs };

// The record's values in the form; false when YAZ cannot write it as MARC.
bool WriteRecord(const RecordText& record, const ItemList& items, RecordForm form,
                 std::string* out);

// Dublin Core in the SRU record schema "info:srw/schema/1/dc-v1.1".
std::string ToDublinCore(const RoleValues& record);

// Text escaped for XML character data and attribute values.
std::string XmlEscape(std::string_view text);

}  // namespace qdb::z3950
