// IndexBrowse.h: the ordered term table, read forward and backward.
//
// Terms are ordered by their folded key (byte order), then by field. A
// browse over several fields merges their terms; a term found in more than
// one of them is listed once, with the postings added up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct IndexTerm {
  std::string term;     // folded key
  std::string display;  // the form shown (a heading as first loaded)
  std::uint64_t postings = 0;
  // How many of the browsed fields hold the term (postings is their sum, so
  // it counts records exactly only when this is 1); 0 when unknown.
  std::uint32_t fields = 0;
};

enum class BrowseDirection { kForward, kBackward };

// Up to `limit` terms of `fields` (short names or sets; empty: every indexed
// field) starting at `from`: forward gives terms >= from in ascending order,
// backward terms < from in descending order. `from` is folded first (a
// heading key). *exact tells whether `from` itself is a term.
Status BrowseIndex(Database& db, const std::vector<std::string>& fields, std::string_view from,
                   BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                   bool* exact);

}  // namespace qdb
