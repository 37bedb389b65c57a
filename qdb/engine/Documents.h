// Documents.h: full texts, SGML documents, their structure index and table
// of contents, and the named documents (DTDs, entity files) of a database.
//
// SGML documents are the values of fields flagged "sgml". IndexDocuments
// rebuilds, from all of them:
//  - the structure index: every element name, in order of first use, with
//    the long name given by the item "element." + name (else the name);
//  - the table of contents: for each document an entry of type 1 (its first
//    <title>), and below it, for each <sec> holding a <title>, a heading of
//    type 1 whose only child is the section's text body (type 2).
// Entry record numbers are record ids; kNoRecord marks an entry without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Status.h"

namespace qdb {

constexpr std::uint32_t kNoRecord = 4294967295u;

struct NamedDocument {
  std::string name;
  std::string content_type;
  std::string body;
};

struct StructureElement {
  std::string element;
  std::string long_name;
};

struct TocEntry {
  std::int64_t id = 0;
  std::int64_t parent = 0;  // 0 at the top level
  int position = 0;         // on its level, from 0
  int type = 1;             // 2: a text body
  std::string text;
  std::uint32_t record = kNoRecord;
  std::string field_span;
  bool has_children = false;
};

Status StoreNamedDocument(Database& db, const NamedDocument& doc);
Status FindNamedDocument(Database& db, std::string_view name, NamedDocument* out);

Status IndexDocuments(Database& db);
Status StructureIndex(Database& db, std::vector<StructureElement>* out);
// The entries below `parent` (0: the top level), in position order.
Status TocChildren(Database& db, std::int64_t parent, std::vector<TocEntry>* out);
Status TocEntryById(Database& db, std::int64_t id, TocEntry* out);
// The top entry of the document in record `record`; kNotFound without one.
Status TocEntryOfRecord(Database& db, RecordId record, TocEntry* out);

// The document field of a record: its value and content type (the item
// "fi." + field + ".ContentType", else "text/x-sgml" for SGML fields and
// "text/plain" otherwise).
Status ReadDocument(Database& db, RecordId record, std::string_view field, std::string* body,
                    std::string* content_type);

}  // namespace qdb
