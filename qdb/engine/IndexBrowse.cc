// IndexBrowse.cc: term table range reads.
#include "qdb/engine/IndexBrowse.h"

#include <map>

#include "qdb/engine/Text.h"

namespace qdb {

// Lists the index terms next to a starting point, merged over several fields. The field list is
// expanded to its indexed plain fields, each is read separately in key order, and a map keyed by
// term adds up the postings and puts the terms in order. With the same start, forward and backward
// reads meet without overlap, since only forward includes the key itself.
Status BrowseIndex(Database& db, const std::vector<std::string>& fields, std::string_view from,
                   BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                   bool* exact) {
  out->clear();
  *exact = false;
  std::vector<std::string> names;
  std::string list;
  for (const std::string& f : fields) list += f + ",";
  for (const Field* f : db.fields().Expand(list)) {
    if (f->index_type != kIndexNone) names.push_back(f->short_name);
  }
  // Expand was not asked for unknown names, so a list of nothing but unknown or unindexed fields
  // ends here with an empty result, not an error.
  if (names.empty()) return Status::Ok();
  std::string key = HeadingKey(from);
  bool forward = direction == BrowseDirection::kForward;
  // One range read per field on its (field, term) key, then a merge: each
  // read stops after `limit` rows, so the cost does not grow with the index.
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare(forward ? "SELECT term, display, postings FROM terms WHERE field = ? "
                                        "AND term >= ? ORDER BY term ASC LIMIT ?"
                                      : "SELECT term, display, postings FROM terms WHERE field = ? "
                                        "AND term < ? ORDER BY term DESC LIMIT ?",
                              &q));
  Statement e;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT 1 FROM terms WHERE field = ? AND term = ?", &e));
  std::map<std::string, IndexTerm> merged;
  for (const std::string& n : names) {
    q.Bind(1, n).Bind(2, key).Bind(3, static_cast<std::int64_t>(limit));
    while (q.Step()) {
      std::string term = q.Text(0);
      // A new map entry has an empty term, which marks the first field to hold it; that field
      // supplies the display form.
      IndexTerm& t = merged[term];
      if (t.term.empty()) {
        t.term = term;
        t.display = q.Text(1);
      }
      t.postings += static_cast<std::uint64_t>(q.Int(2));
      ++t.fields;
    }
    NM_RETURN_IF_ERROR(q.Done());
    q.Reset();
    if (!*exact && !key.empty()) {
      e.Bind(1, n).Bind(2, key);
      *exact = e.Step();
      NM_RETURN_IF_ERROR(e.Done());
      e.Reset();
    }
  }
  if (forward) {
    // Terms past the limit may lack postings from fields whose read stopped earlier, but those
    // within it are complete: fewer than `limit` terms precede them in any field.
    for (auto it = merged.begin(); it != merged.end() && out->size() < limit; ++it)
      out->push_back(std::move(it->second));
  } else {
    for (auto it = merged.rbegin(); it != merged.rend() && out->size() < limit; ++it)
      out->push_back(std::move(it->second));
  }
  return Status::Ok();
}

}  // namespace qdb
