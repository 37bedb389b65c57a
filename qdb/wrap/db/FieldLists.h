// FieldLists.h: record field lists in the form the engine reads.
#pragma once

#include <string>
#include <string_view>

class core_Database;

namespace qdb {

// The comma list of plain short names (and "HITS") that list names on the
// single database db: sets and groups expanded, "NAME:SETID" pieces kept
// only when SETID is db's set identifier, unknown names dropped. *named
// tells whether list named anything at all (an empty list names every
// field not hidden, a list of unknown names none).
std::string EngineFieldList(core_Database* db, std::string_view list, bool* named);

}  // namespace qdb
