// Search.h: runs a parsed query over one database.
//
// Terms, their boolean combinations, WITH and NEAR become one full-text
// index query wherever a whole subtree is made of them; set references and
// numeric comparisons are evaluated on their own and combined in memory.
// Results are sorted record ids; counts are exact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Query.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Status.h"

namespace qdb {

// The search history a query's "#n" refers to: sets[n - 1] is set n.
// The sets are borrowed for the duration of the call.
struct SearchHistory {
  std::vector<const ResultSet*> sets;
};

// A word to highlight in record texts; `fields` empty means every field.
struct HighlightTerm {
  std::string word;  // folded
  bool prefix = false;
  std::vector<std::string> fields;
};

struct SearchOutcome {
  ResultSet records;
  QueryError error;  // text empty when the query was good
  std::vector<HighlightTerm> highlights;
};

// Parses and runs `text`. A bad query (syntax, unknown field, reference to a
// set not in the history) gives kInvalidArgument with out->error filled in;
// other failures are the database's.
Status RunSearch(Database& db, std::string_view text, const SearchHistory& history,
                 SearchOutcome* out);
// Runs an already parsed query; a query that failed to parse gives its error.
Status RunQuery(Database& db, const ParsedQuery& query, const SearchHistory& history,
                SearchOutcome* out);

// A record of a result with its relevance (higher is better); `scored` is
// false for a record the query's text parts do not rank (found only by a
// reference or a numeric comparison).
struct RankedRecord {
  RecordId id = 0;
  double score = 0;
  bool scored = false;
};
// The records (ascending ids, a query's result) ranked by FTS5's bm25 for
// the query's text parts: best first, unscored records last, newest first.
Status RankRecords(Database& db, const ParsedQuery& query, const ResultSet& records,
                   std::vector<RankedRecord>* out);

// The words of a query that record texts highlight (outside NOT's right side).
std::vector<HighlightTerm> HighlightsOf(const Node& node);

// The records that hold `term` (a folded index word, or a heading key for a
// heading field) in one of `fields` (empty: any indexed field).
Status TermPostings(Database& db, const std::vector<std::string>& fields, std::string_view term,
                    ResultSet* out);

}  // namespace qdb
