// FieldTable.cc: lookups and set expansion.
#include "qdb/engine/FieldTable.h"

#include <strings.h>

#include <algorithm>

namespace qdb {

// Turns a list of names into the plain fields it stands for. Expand cuts the list with SplitList
// and hands each name to ExpandOne, which resolves it through Find and calls itself for the
// members of a set. The results are pointers into the table's own vector, so they hold only while
// that vector stays in place and unchanged.
std::vector<std::string> SplitList(std::string_view list, char separator) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= list.size()) {
    std::size_t j = list.find(separator, i);
    if (j == std::string_view::npos) j = list.size();
    std::string_view piece = list.substr(i, j - i);
    std::size_t b = piece.find_first_not_of(" \t");
    if (b != std::string_view::npos) {
      std::size_t e = piece.find_last_not_of(" \t");
      out.emplace_back(piece.substr(b, e - b + 1));
    }
    i = j + 1;
  }
  return out;
}

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Short names are ASCII; compared inline, since every stored value of a
// fetched record is looked up.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

const Field* FieldTable::Find(std::string_view short_name) const {
  for (const Field& f : fields_) {
    if (SameName(f.short_name, short_name)) return &f;
  }
  return nullptr;
}

void FieldTable::ExpandOne(std::string_view name, int depth, std::vector<const Field*>& out,
                           std::vector<std::string>* unknown) const {
  auto add = [&](const Field* f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  const Field* f = Find(name);
  // Find has already run, so a field whose short name is *A would win over the group.
  if (!f && (name == "*A" || name == "*a")) {
    for (const Field& g : fields_) {
      if (!g.IsSet() && g.Has(kFlagAll)) add(&g);
    }
    return;
  }
  if (!f) {
    if (unknown) unknown->emplace_back(name);
    return;
  }
  if (!f->IsSet()) {
    add(f);
    return;
  }
  // Listed names start at depth 0, so sets at depths 0 to 7 are opened and one met at depth 8 adds
  // nothing.
  if (depth >= 8) return;  // a set that names itself, directly or not
  for (const std::string& m : f->members) ExpandOne(m, depth + 1, out, unknown);
}

std::vector<const Field*> FieldTable::Expand(std::string_view list,
                                             std::vector<std::string>* unknown) const {
  std::vector<const Field*> out;
  std::vector<std::string> names = SplitList(list);
  // A list of only blanks and commas, such as " , ", also yields no names and so selects every
  // plain field.
  if (names.empty()) {
    for (const Field& f : fields_) {
      if (!f.IsSet()) out.push_back(&f);
    }
    return out;
  }
  for (const std::string& n : names) ExpandOne(n, 0, out, unknown);
  return out;
}

}  // namespace qdb
