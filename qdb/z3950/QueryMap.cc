// QueryMap.cc: walks RPN structures and CQL parse trees.
#include "qdb/z3950/QueryMap.h"

#include <strings.h>
#include <yaz/cql.h>
#include <yaz/diagbib1.h>

#include <cctype>
#include <memory>

#include "qdb/engine/Query.h"
#include "qdb/engine/Text.h"

namespace qdb::z3950 {
namespace {

// Turns Z39.50 RPN trees and CQL text into query text, and picks the field and start term of a
// scan. RpnWriter and CqlWriter walk their trees recursively, resolve attributes or index names
// through a FieldMap, and hand terms to WriteTerm, which applies the limits and the quoting.
// Boolean pairs are written in parentheses, so the result does not depend on operator precedence.
// A walk that fails sets the Diagnostic and returns false. The walks share a per-thread term
// count, so they must start through RpnToQuery or CqlToQuery, which reset it.
struct UseDefault {
  long use;
  const char* field;
};
// Only a starting point: the FieldMap constructor skips rows whose field the database lacks, and
// applies the database's own bib1 items afterwards.
constexpr UseDefault kUses[] = {{4, "TI"}, {1003, "AU"}, {21, "SU"}, {31, "PY"}, {54, "LA"},
                                {7, "IS"}, {1018, "PB"}, {12, "AN"}, {62, "AB"}, {63, "NT"}};
struct IndexDefault {
  const char* index;
  const char* field;
};
// The names must be in lower case, because FieldOfIndex lower-cases what it is asked for before
// searching.
constexpr IndexDefault kIndexes[] = {
    {"dc.title", "TI"}, {"title", "TI"},         {"dc.creator", "AU"}, {"dc.author", "AU"},
    {"author", "AU"},   {"creator", "AU"},       {"dc.subject", "SU"}, {"subject", "SU"},
    {"dc.date", "PY"},  {"date", "PY"},          {"year", "PY"},       {"dc.language", "LA"},
    {"language", "LA"}, {"dc.publisher", "PB"},  {"publisher", "PB"},  {"dc.identifier", "IS"},
    {"isbn", "IS"},     {"dc.description", "AB"}};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F are where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Terms written by the conversion running on this thread.
thread_local int g_terms = 0;

// Words of malformed UTF-8 may swallow ASCII bytes after a bad lead
// byte; none of the query language's marks may reach the text that way.
void DropMarks(std::string& words) {
  for (char& c : words) {
    // Compared as unsigned, so bytes of 0x80 and above, the parts of multi-byte UTF-8 characters,
    // are not mistaken for control characters. Each mark becomes one blank, so the length stays
    // the same.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '(' || c == ')' || c == '#' ||
        c == '*' || c == '=' || c == '<' || c == '>' || c == ',')
      c = ' ';
  }
}

// A term's words as a quoted phrase ("" when it has none); `truncate` adds
// "*" to the last word.
std::string Phrase(std::string_view text, bool truncate) {
  // The words war and peace with truncation give "war peace*", quotes included. The star is added
  // after DropMarks, which would otherwise blank it.
  std::string words;
  ForEachWord(text, [&](const Token& t) {
    if (!words.empty()) words += ' ';
    words.append(text.substr(t.start, t.length));
  });
  DropMarks(words);
  // The marks may have been all there was, so blanks alone also count as no words; WriteTerm turns
  // the empty result into a syntax error.
  if (words.find_first_not_of(' ') == std::string::npos) return "";
  return "\"" + words + (truncate ? "*" : "") + "\"";
}

// The first run of digits of a term, for comparisons.
std::string Digits(std::string_view text) {
  // For example, "c1998-99" gives "1998". A run of ten digits gives nothing rather than its first
  // nine, and text without digits also gives an empty string.
  std::size_t i = 0;
  while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t j = i;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
  // Longer numbers than the query language reads are no numbers here.
  if (j - i > 9) return {};
  return std::string(text.substr(i, j - i));
}

// One term limited to a field: the phrase, or a comparison on a range
// field. `relation` is Bib-1's 1..6 (3 is equality).
// `bare` writes the term without parentheses, as an operand of NEAR, which
// joins words and phrases only.
bool WriteTerm(const FieldMap& map, const std::string& field, std::string_view text, int relation,
               bool truncate, std::string* out, Diagnostic* diag, bool bare = false) {
  // The retrieval language takes at most kMaxTerms terms in kMaxQueryBytes.
  if (++g_terms > kMaxTerms || out->size() + text.size() > kMaxQueryBytes) {
    *diag = {YAZ_BIB1_TOO_MANY_ARGUMENT_WORDS, std::to_string(kMaxTerms)};
    return false;
  }
  // A comparison is neither a word nor a phrase, so it cannot stand beside NEAR.
  if (relation != 3 && bare) {
    *diag = {YAZ_BIB1_OPERATOR_UNSUPP, "proximity of a comparison"};
    return false;
  }
  if (relation != 3) {
    // A comparison needs a named range field, so "any field" (an empty name) is refused here too.
    const Field* f = field.empty() ? nullptr : map.fields().Find(field);
    std::string n = Digits(text);
    // Indexed by the relation number, with a filler at 0; the range test below must come before
    // the lookup. Field PY, relation 2 and text "1998" give (PY<=1998).
    static const char* kOps[] = {"", "<", "<=", "=", ">=", ">"};
    if (!f || !f->Has(kFlagRange) || relation < 1 || relation > 5 || n.empty()) {
      *diag = {YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, std::to_string(relation)};
      return false;
    }
    *out += "(" + field + kOps[relation] + n + ")";
    return true;
  }
  std::string phrase = Phrase(text, truncate);
  // The diagnostic quotes at most the first 64 bytes of the term.
  if (phrase.empty()) {
    *diag = {kQuerySyntaxError, std::string(text.substr(0, 64))};
    return false;
  }
  // A bare term reads "opera" in TI, an ordinary one ("opera" in TI); without a field both are
  // just the phrase.
  if (bare)
    *out += field.empty() ? phrase : phrase + " in " + field;
  else
    *out += field.empty() ? phrase : "(" + phrase + " in " + field + ")";
  return true;
}

// Borrows the map and the diagnostic, which must outlive it. Attributes and TermText are public
// because ScanStart needs them without writing a query.
class RpnWriter {
 public:
  RpnWriter(const FieldMap& map, Diagnostic* diag) : map_(map), diag_(diag) {}

  bool Structure(const Z_RPNStructure& s, int depth, std::string* out) {
    // The root has depth 0, so with a limit of 32 a tree may have 33 levels. The limit also bounds
    // the recursion, whose depth the client's query decides.
    if (depth > kMaxQueryDepth) {
      *diag_ = {YAZ_BIB1_TOO_MANY_BOOLEAN_OPERATORS, ""};
      return false;
    }
    if (s.which == Z_RPNStructure_simple) return Operand(*s.u.simple, out);
    const Z_Complex& c = *s.u.complex;
    std::string op;
    switch (c.roperator->which) {
      case Z_Operator_and:
        op = " AND ";
        break;
      case Z_Operator_or:
        op = " OR ";
        break;
      case Z_Operator_and_not:
        op = " NOT ";
        break;
      case Z_Operator_prox: {
        const Z_ProximityOperator* p = c.roperator->u.prox;
        // An absent distance counts as 1, meaning adjacent. NEAR's number is one lower: distance 1
        // is written NEAR0 and distance 3 NEAR2, so the accepted 1 to 100 become 0 to 99.
        long distance = p->distance ? static_cast<long>(*p->distance) : 1;
        if (distance < 1 || distance > 100) {
          *diag_ = {YAZ_BIB1_UNSUPP_PROX_RELATION, std::to_string(distance)};
          return false;
        }
        if (c.s1->which != Z_RPNStructure_simple || c.s2->which != Z_RPNStructure_simple) {
          *diag_ = {YAZ_BIB1_OPERATOR_UNSUPP, "proximity of groups"};
          return false;
        }
        std::string left, right;
        if (!Operand(*c.s1->u.simple, &left, true) || !Operand(*c.s2->u.simple, &right, true))
          return false;
        *out += "(" + left + " NEAR" + std::to_string(distance - 1) + " " + right + ")";
        return true;
      }
      default:
        *diag_ = {YAZ_BIB1_OPERATOR_UNSUPP, ""};
        return false;
    }
    std::string left, right;
    // Each side goes to a string of its own, so nothing half-written reaches *out when one fails.
    // "war" in TI and "peace" in any field give (("war" in TI) AND "peace").
    if (!Structure(*c.s1, depth + 1, &left) || !Structure(*c.s2, depth + 1, &right)) return false;
    *out += "(" + left + op + right + ")";
    return true;
  }

 private:
  bool Operand(const Z_Operand& o, std::string* out, bool bare = false) {
    // Only attributes plus a term can be written; an operand naming an earlier result set is
    // refused.
    if (o.which != Z_Operand_APT) {
      *diag_ = {YAZ_BIB1_RESULT_SET_UNSUPP_AS_A_SEARCH_TERM, ""};
      return false;
    }
    const Z_AttributesPlusTerm& apt = *o.u.attributesPlusTerm;
    std::string field, text;
    // Equality applies when the client sends no relation attribute.
    int relation = 3;
    bool truncate = false;
    if (!Attributes(apt, &field, &relation, &truncate)) return false;
    if (!TermText(*apt.term, &text)) return false;
    return WriteTerm(map_, field, text, relation, truncate, out, diag_, bare);
  }

 public:
  // Sets only what the list mentions, so the caller must initialise all three outputs. If a type
  // occurs twice, the last value wins.
  bool Attributes(const Z_AttributesPlusTerm& apt, std::string* field, int* relation,
                  bool* truncate) {
    const Z_AttributeList* list = apt.attributes;
    for (int i = 0; list && i < list->num_attributes; ++i) {
      const Z_AttributeElement* e = list->attributes[i];
      // Only numeric values are understood; checking this first makes the reads below valid.
      if (!e->attributeType || e->which != Z_AttributeValue_numeric || !e->value.numeric) {
        *diag_ = {YAZ_BIB1_UNSUPP_ATTRIBUTE_TYPE, ""};
        return false;
      }
      long type = static_cast<long>(*e->attributeType);
      long value = static_cast<long>(*e->value.numeric);
      switch (type) {
        case 1: {
          const std::string* f = map_.FieldOfUse(value);
          // Null means the use attribute is unknown, while an empty name is valid and means any
          // field.
          if (!f) {
            *diag_ = {YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, std::to_string(value)};
            return false;
          }
          *field = *f;
          break;
        }
        case 2:
          // Values outside 1 to 5 have no comparison operator in the query language, so they are
          // refused rather than treated as equality.
          if (value < 1 || value > 5) {
            *diag_ = {YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, std::to_string(value)};
            return false;
          }
          *relation = static_cast<int>(value);
          break;
        case 5:
          // In Bib-1, 1 is right truncation, which becomes the star on the last word, and 100 is
          // no truncation. Other kinds cannot be written and are refused.
          if (value != 1 && value != 100) {
            *diag_ = {YAZ_BIB1_UNSUPP_TRUNCATION_ATTRIBUTE, std::to_string(value)};
            return false;
          }
          *truncate = value == 1;
          break;
        case 3:
        case 4:
        case 6:
          break;  // position, structure, completeness: words anyway
        default:
          *diag_ = {YAZ_BIB1_UNSUPP_ATTRIBUTE_TYPE, std::to_string(type)};
          return false;
      }
    }
    return true;
  }

  bool TermText(const Z_Term& term, std::string* text) {
    switch (term.which) {
      case Z_Term_general:
        // An octet string carries a length and need not end in a zero byte, so exactly len bytes
        // are copied.
        text->assign(reinterpret_cast<const char*>(term.u.general->buf),
                     static_cast<std::size_t>(term.u.general->len));
        return true;
      case Z_Term_characterString:
        *text = term.u.characterString;
        return true;
      case Z_Term_numeric:
        *text = std::to_string(static_cast<long long>(*term.u.numeric));
        return true;
      default:
        *diag_ = {YAZ_BIB1_TERM_TYPE_UNSUPP, ""};
        return false;
    }
  }

 private:
  const FieldMap& map_;
  Diagnostic* diag_;
};

// Destroying the parser also frees its tree, so nodes from cql_parser_result may be used only
// while the unique_ptr holds the parser.
struct ParserDeleter {
  void operator()(CQL_parser p) const { cql_parser_destroy(p); }
};

// The CQL counterpart of RpnWriter: operators, indexes and relations arrive as strings here, and
// are matched by name.
class CqlWriter {
 public:
  CqlWriter(const FieldMap& map, Diagnostic* diag) : map_(map), diag_(diag) {}

  bool Node(const cql_node* n, int depth, std::string* out) {
    // A missing node is tested together with the depth, so the code below can read the node
    // freely.
    if (!n || depth > kMaxQueryDepth) {
      *diag_ = {YAZ_BIB1_TOO_MANY_BOOLEAN_OPERATORS, ""};
      return false;
    }
    if (n->which == CQL_NODE_ST) return Clause(*n, out);
    if (n->which != CQL_NODE_BOOL) {
      *diag_ = {YAZ_BIB1_QUERY_TYPE_UNSUPP, "sort"};
      return false;
    }
    // CQL keywords may be in any case, so "AND" and "and" must match alike.
    std::string op = Lower(n->u.boolean.value ? n->u.boolean.value : "");
    std::string word;
    if (op == "and")
      word = " AND ";
    else if (op == "or")
      word = " OR ";
    else if (op == "not")
      word = " NOT ";
    else if (op == "prox")
      return Prox(*n, out);
    else {
      *diag_ = {YAZ_BIB1_OPERATOR_UNSUPP, op};
      return false;
    }
    std::string left, right;
    if (!Node(n->u.boolean.left, depth + 1, &left) || !Node(n->u.boolean.right, depth + 1, &right))
      return false;
    *out += "(" + left + word + right + ")";
    return true;
  }

  // Both sides must be single clauses. NEAR is written without a number here, unlike the RPN form,
  // which derives one from the distance.
  bool Prox(const cql_node& n, std::string* out) {
    const cql_node* l = n.u.boolean.left;
    const cql_node* r = n.u.boolean.right;
    if (!l || !r || l->which != CQL_NODE_ST || r->which != CQL_NODE_ST) {
      *diag_ = {YAZ_BIB1_OPERATOR_UNSUPP, "proximity of groups"};
      return false;
    }
    std::string left, right;
    if (!Clause(*l, &left, true) || !Clause(*r, &right, true)) return false;
    *out += "(" + left + " NEAR " + right + ")";
    return true;
  }

  bool Clause(const cql_node& n, std::string* out, bool bare = false) {
    const std::string* field = map_.FieldOfIndex(n.u.st.index ? n.u.st.index : "");
    if (!field) {
      *diag_ = {YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, n.u.st.index ? n.u.st.index : ""};
      return false;
    }
    std::string rel = Lower(n.u.st.relation ? n.u.st.relation : "=");
    std::string term = n.u.st.term ? n.u.st.term : "";
    // A trailing star is taken off and remembered before the term is cut into words, since
    // DropMarks would blank it. "oper*" becomes the term "oper" with truncate set, and Phrase puts
    // the star back.
    bool truncate = !term.empty() && term.back() == '*';
    if (truncate) term.pop_back();
    // Maps the relation names to the numbers WriteTerm takes. "all" and "any" count as equality,
    // because each of their words is written as a term of its own below.
    const struct {
      const char* name;
      int bib1;
    } kRelations[] = {{"<", 1},   {"<=", 2}, {"=", 3}, {"==", 3},  {"adj", 3},
                      {"scr", 3}, {">=", 4}, {">", 5}, {"all", 3}, {"any", 3}};
    // No entry maps to 0, so 0 left after the search means an unknown relation.
    int relation = 0;
    for (const auto& r : kRelations)
      if (rel == r.name) relation = r.bib1;
    if (relation == 0) {
      *diag_ = {YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, rel};
      return false;
    }
    if (rel != "all" && rel != "any")
      return WriteTerm(map_, *field, term, relation, truncate, out, diag_, bare);
    // "all" and "any" become a group joined by AND or OR, which NEAR cannot take as an operand.
    if (bare) {
      *diag_ = {YAZ_BIB1_OPERATOR_UNSUPP, "proximity of " + rel};
      return false;
    }
    // Each word on its own, joined by AND or OR.
    std::vector<std::string> words;
    ForEachWord(term, [&](const Token& t) {
      std::string w = term.substr(t.start, t.length);
      DropMarks(w);
      // A word that consisted only of marks is left out; passed on, it would make WriteTerm fail
      // the whole clause.
      if (w.find_first_not_of(' ') != std::string::npos) words.push_back(w);
    });
    if (words.empty()) {
      *diag_ = {kQuerySyntaxError, ""};
      return false;
    }
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) joined += rel == "all" ? " AND " : " OR ";
      // Only the last word takes the star: title all "war peac*" gives (("war" in TI) AND ("peac*"
      // in TI)). Each word counts towards kMaxTerms.
      if (!WriteTerm(map_, *field, words[i], 3, truncate && i + 1 == words.size(), &joined, diag_))
        return false;
    }
    *out += "(" + joined + ")";
    return true;
  }

 private:
  const FieldMap& map_;
  Diagnostic* diag_;
};

bool ParseCql(std::string_view cql, std::unique_ptr<cql_parser, ParserDeleter>& parser,
              Diagnostic* diag) {
  std::string text(cql);
  // The parser takes a C string, so a zero byte inside would make it read only the part before it.
  // Such text is refused with the same message as an overlong one.
  if (text.size() > 8192 || text.find('\0') != std::string::npos) {
    *diag = {kQuerySyntaxError, "query too long"};
    return false;
  }
  parser.reset(cql_parser_create());
  // The tree is checked for null as well, so callers can use cql_parser_result without testing it
  // again.
  if (cql_parser_string(parser.get(), text.c_str()) != 0 || !cql_parser_result(parser.get())) {
    *diag = {kQuerySyntaxError, text.substr(0, 64)};
    return false;
  }
  return true;
}

}  // namespace

// Keeps a pointer to the field table, which must outlive the map. Later steps overwrite earlier
// ones: default uses, database items, then the fixed "any" uses; likewise default indexes, the
// database's own short names, then the "any" names.
FieldMap::FieldMap(const FieldTable& fields,
                   const std::vector<std::pair<std::string, std::string>>& items)
    : fields_(&fields) {
  auto add_use = [&](long use, const std::string& field) {
    const Field* f = fields.Find(field);
    // An unknown field, or one for which IsSet holds, is skipped without a trace, so an item
    // naming one leaves any earlier mapping of that use in place.
    if (f && !f->IsSet()) use_[use] = f->short_name;
  };
  for (const UseDefault& u : kUses) add_use(u.use, u.field);
  for (const auto& [name, value] : items) {
    // The prefix has 5 characters, so a name must be longer to hold a field. "bib1.TI" with value
    // "20" maps use 20 to TI.
    if (name.size() <= 5 || strncasecmp(name.c_str(), "bib1.", 5) != 0) continue;
    long use = std::atol(value.c_str());
    // atol gives 0 for text that does not start with a number, so such items are dropped here
    // together with negative ones.
    if (use > 0) add_use(use, name.substr(5));
  }
  // Set after the items, so a database item cannot redirect these two uses to a single field.
  use_[1016] = "";
  use_[1035] = "";
  for (const IndexDefault& d : kIndexes)
    if (fields.Find(d.field)) index_[d.index] = fields.Find(d.field)->short_name;
  for (const Field& f : fields.all()) index_[Lower(f.short_name)] = f.short_name;
  for (const char* any : {"", "cql.serverchoice", "cql.anywhere", "serverchoice", "any"})
    index_[any] = "";
}

// The pointer leads into the map itself and stays valid only as long as the FieldMap does.
const std::string* FieldMap::FieldOfUse(long use) const {
  auto it = use_.find(use);
  return it == use_.end() ? nullptr : &it->second;
}

const std::string* FieldMap::FieldOfIndex(std::string_view cql_index) const {
  auto it = index_.find(Lower(cql_index));
  return it == index_.end() ? nullptr : &it->second;
}

long FieldMap::UseOf(std::string_view short_name) const {
  // The map is ordered by number, so a field with several uses yields the lowest: with both 4 and
  // 20 on TI the answer is 4. Empty names are skipped, so the "any" uses are not returned.
  for (const auto& [use, field] : use_)
    if (!field.empty() && strncasecmp(field.c_str(), short_name.data(), short_name.size()) == 0 &&
        field.size() == short_name.size())
      return use;
  return 0;
}

bool RpnToQuery(const Z_RPNQuery& query, const FieldMap& map, std::string* out, Diagnostic* diag) {
  out->clear();
  *diag = Diagnostic();
  if (!query.RPNStructure) {
    *diag = {kQuerySyntaxError, ""};
    return false;
  }
  // The count still holds the terms of the previous conversion on this thread; without the reset,
  // later queries would run into the limit.
  g_terms = 0;
  return RpnWriter(map, diag).Structure(*query.RPNStructure, 0, out);
}

bool CqlToQuery(std::string_view cql, const FieldMap& map, std::string* out, Diagnostic* diag) {
  out->clear();
  *diag = Diagnostic();
  // Declared here so that the parser, and with it the tree, lives until the walk below has
  // finished.
  std::unique_ptr<cql_parser, ParserDeleter> parser;
  if (!ParseCql(cql, parser, diag)) return false;
  g_terms = 0;
  return CqlWriter(map, diag).Node(cql_parser_result(parser.get()), 0, out);
}

bool ScanStart(const Z_AttributesPlusTerm& apt, const FieldMap& map, std::string* field,
               std::string* term, Diagnostic* diag) {
  *diag = Diagnostic();
  RpnWriter w(map, diag);
  // Relation and truncation are checked like those of a search but not returned, so an unsupported
  // value still fails the scan.
  int relation = 3;
  bool truncate = false;
  // Stays empty when no use attribute is sent, which means any field. The term is returned as
  // received, not cut into words.
  field->clear();
  if (!w.Attributes(apt, field, &relation, &truncate)) return false;
  if (!apt.term || !w.TermText(*apt.term, term)) return false;
  return true;
}

bool CqlScanStart(std::string_view clause, const FieldMap& map, std::string* field,
                  std::string* term, Diagnostic* diag) {
  *diag = Diagnostic();
  std::unique_ptr<cql_parser, ParserDeleter> parser;
  if (!ParseCql(clause, parser, diag)) return false;
  const cql_node* n = cql_parser_result(parser.get());
  // A Boolean or sort node has no single index and term to start from. The clause's relation is
  // not looked at, and a trailing star stays in the term.
  if (n->which != CQL_NODE_ST) {
    *diag = {kQuerySyntaxError, "a scan clause is one index and term"};
    return false;
  }
  const std::string* f = map.FieldOfIndex(n->u.st.index ? n->u.st.index : "");
  if (!f) {
    *diag = {YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, n->u.st.index ? n->u.st.index : ""};
    return false;
  }
  *field = *f;
  *term = n->u.st.term ? n->u.st.term : "";
  return true;
}

}  // namespace qdb::z3950
