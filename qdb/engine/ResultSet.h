// ResultSet.h: a set of record ids, kept as a sorted vector without repeats.
// Combination runs in linear time over both inputs.
#pragma once

#include <cstdint>
#include <vector>

namespace qdb {

using RecordId = std::uint32_t;
using ResultSet = std::vector<RecordId>;

// REQUIRES: a and b sorted without repeats. Results are the same.
ResultSet Intersect(const ResultSet& a, const ResultSet& b);
ResultSet Unite(const ResultSet& a, const ResultSet& b);
ResultSet Subtract(const ResultSet& a, const ResultSet& b);

}  // namespace qdb
