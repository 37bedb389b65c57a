// Definition.h: the definition file a database is created from.
//
//   # comment
//   [database]
//   id = OPERA               every key = value line becomes an information
//   name = Opera collection  item of that name (see README.md for the names
//   setid = LOCMUSIC         the engine itself reads)
//   [field TI]
//   long = Title
//   index = 1                0 none, 1 words, 2 separate, 3 headings
//   flags = all searchable showable printable downloadable sortable
//   members = TI,AU          makes the field a field set
//   level = 1                display level of a set
//
// Invariants of a parsed Definition: (1) it has an "id" item of 1 to 16
// characters; (2) field short names are unique, without regard to case, and
// are 1 to 16 letters, digits, "*" or "_"; (3) set members name fields.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/FieldTable.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct Definition {
  std::vector<std::pair<std::string, std::string>> items;  // in file order
  std::vector<Field> fields;
};

// Parses definition text; a failure names the line and the reason.
Status ParseDefinition(std::string_view text, Definition* out);

// The flag bit of a flag word ("searchable"), or 0 when unknown.
std::uint32_t FlagByName(std::string_view name);

}  // namespace qdb
