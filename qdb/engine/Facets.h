// Facets.h: how the records of a result set spread over the values of a
// few fields (author, subject, year, language): counts per value, and the
// query that narrows a search to one value.
//
// A facet field is one the definition flags "facet". Values are grouped by
// their heading key (words folded and joined by one blank), so "Opera." and
// "opera" count together; the form shown is the first one met, without
// trailing punctuation. Range fields group by their number ("c1952." is
// 1952). A record counts once per value however often it repeats it.
// Invariants of a result: (1) values are ordered by count, larger first,
// then by key; (2) at most `limit` values per field; (3) `total` is the
// number of distinct values before the limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/FieldTable.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct FacetValue {
  std::string value;  // as shown
  std::string key;    // the grouping key
  std::uint64_t count = 0;
};

struct Facet {
  std::string field;  // short name
  std::string long_name;
  std::vector<FacetValue> values;
  std::uint64_t total = 0;  // distinct values, before the limit
};

// The short names of the fields flagged kFlagFacet, in table order.
std::vector<std::string> FacetFields(const FieldTable& table);

// Counts the values of `fields` (short names; empty: FacetFields) over the
// records of `set`. Unknown fields and field sets give kInvalidArgument.
// Ids in `set` that name no record are passed over. Reads the records from
// one snapshot.
Status CountFacets(Database& db, const ResultSet& set, const std::vector<std::string>& fields,
                   std::size_t limit, std::vector<Facet>* out);

// Counting without a database, for callers that hold the field values
// (a remote target's records): feed each record's values, then Finish.
class FacetCounter {
 public:
  FacetCounter(std::vector<const Field*> fields, std::size_t limit);
  // Starts the next record; a value repeated within a record counts once.
  void NextRecord() { ++record_; }
  void Add(std::string_view short_name, std::string_view value);
  std::vector<Facet> Finish();

 private:
  struct Entry {
    std::string shown;
    std::uint64_t count = 0;
    std::uint64_t last_record = 0;
  };
  struct Slot {
    const Field* field;
    std::unordered_map<std::string, Entry> values;
  };
  std::vector<Slot> slots_;
  std::size_t limit_;
  std::uint64_t record_ = 0;
};

// The narrowing query for one value of a facet: "FIELD=n" for a range
// field, else the value's words as a phrase limited to the field
// ("\"verdi giuseppe 1813 1901\" in AU"). Only words reach the text, so a
// value cannot add operators, quotes or parentheses. Empty when the value
// has no word. The phrase finds every record whose field holds those
// words in that order, so a longer heading that begins with them ("Operas
// -- Scores" for "Operas") is found too: never fewer records than counted.
std::string FacetQuery(const Field& field, std::string_view value);

}  // namespace qdb
