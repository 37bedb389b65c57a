// ResultSet.cc: merges of sorted id vectors.
#include "qdb/engine/ResultSet.h"

#include <algorithm>
#include <iterator>

namespace qdb {

// Combines record sets by merging two sorted inputs front to back, which keeps the output sorted
// and free of repeats. Unsorted input would silently give wrong sets.
ResultSet Intersect(const ResultSet& a, const ResultSet& b) {
  ResultSet out;
  out.reserve(std::min(a.size(), b.size()));
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

ResultSet Unite(const ResultSet& a, const ResultSet& b) {
  ResultSet out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

ResultSet Subtract(const ResultSet& a, const ResultSet& b) {
  ResultSet out;
  // The result can't outgrow `a`: {1,3,5} less {3,4} is {1,5}.
  out.reserve(a.size());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace qdb
