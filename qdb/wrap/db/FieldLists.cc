// FieldLists.cc: record field lists in the form the engine reads.
#include "qdb/wrap/db/FieldLists.h"

#include <algorithm>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_FieldTable.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace qdb {

// Each comma piece becomes zero or more short names, joined in the order they are first met.
// *named is set from the pieces before any of them is looked up, so a list of unknown names gives
// an empty string with *named true.
std::string EngineFieldList(core_Database* db, std::string_view list, bool* named) {
  std::vector<std::string> pieces = CommaPieces(list);
  *named = !pieces.empty();
  std::string out;
  std::vector<std::string> seen;
  auto add = [&](const std::string& name) {
    // Sets and groups may overlap, so a name reached twice is kept once, at its first place.
    bool dup = std::any_of(seen.begin(), seen.end(),
                           [&](const std::string& s) { return SameTextNoCase(s, name); });
    if (dup) return;
    seen.push_back(name);
    out += (out.empty() ? "" : ",") + name;
  };
  core_FieldTable table(db);
  for (std::string piece : pieces) {
    std::size_t colon = piece.find(':');
    if (colon != std::string::npos) {
      // The set identifier is compared without regard to case; on a mismatch the whole piece is
      // dropped before any lookup.
      if (!SameTextNoCase(TrimBlanks(piece.substr(colon + 1)), db->GetSetid())) continue;
      piece = TrimBlanks(piece.substr(0, colon));
    }
    // "*H" and "HITS" both give "HITS", without asking the field table.
    if (SameTextNoCase(piece, "HITS") || SameTextNoCase(piece, "*H")) {
      add("HITS");
      continue;
    }
    unsigned long n = table.Lookup(piece.c_str(), true);
    for (unsigned long i = 0; i < n; ++i) add(table.Skipto(i)->GetShortName());
  }
  return out;
}

}  // namespace qdb
