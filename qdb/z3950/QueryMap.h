// QueryMap.h: Z39.50 (RPN, Bib-1 attributes) and SRU (CQL) queries written
// in the retrieval language, with one field map for both.
//
// The map of a database: Bib-1 use attribute -> short name, and CQL index
// -> short name. Defaults follow the catalogue databases' short names (4 TI,
// 1003 AU, 21 SU, 31 PY, 54 LA, 7 IS, 1018 PB, 12 AN, 62 AB, 63 NT; CQL
// dc.title, dc.creator, dc.subject, dc.date, dc.language, dc.publisher,
// dc.identifier, and the short names themselves); a database item
// "bib1.FIELD = N" adds or replaces a use attribute, and a field the
// database lacks is dropped from the map. Use 1016 and 1035 ("any") and
// cql.serverChoice search every field.
//
// Only words reach the query text: each term is cut into words with the
// engine's own rule and written as a quoted phrase, so nothing a client
// sends can add an operator, a quote, a parenthesis or a "#n" reference.
// Failures carry a Bib-1 diagnostic and its additional text.
#pragma once

#include <yaz/z-core.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/FieldTable.h"

namespace qdb::z3950 {

constexpr int kMaxQueryDepth = 32;
// Bib-1 diagnostic 10, "query syntax error".
constexpr int kQuerySyntaxError = 10;

struct Diagnostic {
  int code = 0;  // Bib-1: 0 none
  std::string addinfo;
};

class FieldMap {
 public:
  FieldMap(const FieldTable& fields, const std::vector<std::pair<std::string, std::string>>& items);
  // The short name of a use attribute; "" for "any field"; null when unknown.
  const std::string* FieldOfUse(long use) const;
  const std::string* FieldOfIndex(std::string_view cql_index) const;
  // The use attribute of a short name (0: none), for scan answers.
  long UseOf(std::string_view short_name) const;
  const FieldTable& fields() const { return *fields_; }

 private:
  const FieldTable* fields_;
  std::map<long, std::string> use_;
  std::map<std::string, std::string> index_;  // lower-cased CQL index
};

// An RPN query as retrieval-language text; false with *diag set when it
// cannot be written (unknown use attribute 114, unsupported relation 117,
// a result set as operand 18, nesting past kMaxQueryDepth 6, a term
// without words 10).
bool RpnToQuery(const Z_RPNQuery& query, const FieldMap& map, std::string* out, Diagnostic* diag);

// A CQL query as retrieval-language text, with the same diagnostics (10 for
// a syntax error or a term without words, 114 an unknown index).
bool CqlToQuery(std::string_view cql, const FieldMap& map, std::string* out, Diagnostic* diag);

// The field and the start term of a scan (Z39.50 attributes plus term).
bool ScanStart(const Z_AttributesPlusTerm& apt, const FieldMap& map, std::string* field,
               std::string* term, Diagnostic* diag);
// The same for an SRU scanClause ("dc.title = opera").
bool CqlScanStart(std::string_view clause, const FieldMap& map, std::string* field,
                  std::string* term, Diagnostic* diag);

}  // namespace qdb::z3950
