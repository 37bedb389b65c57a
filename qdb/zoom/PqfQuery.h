// PqfQuery.h: a query of the retrieval language as the prefix query
// notation of Z39.50 (PQF, Bib-1 attributes), for a target.
//
//   words, phrases     @attr 1=USE [@attr 4=1 for a phrase] [@attr 5=1 truncated] "text"
//   "in" A, B          one term per field, joined by @or
//   AND, OR, NOT       @and, @or, @not
//   WITH               @and (the target has no notion of "the same field")
//   NEARn              @prox 0 n+1 0 2 k 2 (unordered, at most n words between)
//   PY > 1990          @attr 1=USE @attr 2=5 1990 (2=1..5: < <= = >= >)
//   PY=1990-1995       @and of >= and <=
// Terms without a field limit carry no use attribute: the target's own
// default (any field). Quotes, backslashes, "@" (which YAZ reads as an
// operator even inside quotes) and control bytes in words
// become blanks, so a term can never end early or change the query around it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qdb/engine/Query.h"
#include "qdb/engine/Status.h"

namespace qdb::zoom {

// The use attribute of a short name, 0 when the target cannot search it.
using UseLookup = std::function<int(std::string_view short_name)>;

// A field the target has no use attribute for, a "#n" reference (the
// caller resolves those) or a query that failed to parse gives
// kInvalidArgument and *error names the text at fault.
Status ToPqf(const ParsedQuery& query, const UseLookup& use, std::string* out, QueryError* error);

// A term of a scan: "@attr 1=USE \"term\"".
std::string ScanTerm(int use, std::string_view term);

}  // namespace qdb::zoom
