// Search.cc: query evaluation.
#include "qdb/engine/Search.h"

#include <algorithm>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// Runs parsed queries against the full-text index and the table of numbers. Evaluator turns a
// subtree made wholly of text conditions into one full-text expression and lets the index combine
// it; where a set reference or numeric comparison is involved, it evaluates the operands
// separately and merges their sorted id sets. RunQuery also gathers the words to highlight, and
// RankRecords builds a looser expression from the same tree to score records already found.
// Failures that concern the query pass through Fail, which fills the caller's QueryError with the
// text position.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // A full-text string literal writes a double quote inside it as two.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

class Evaluator {
 public:
  Evaluator(Database& db, const SearchHistory& history, QueryError* error)
      : db_(db), history_(history), error_(error) {}

  // The full-text expression whose bm25 ranks the records of a query: the
  // text parts of the query that records must hold (not the right side of
  // NOT, not references or numeric comparisons), joined by OR. Empty when
  // the query has none.
  Status RankExpression(const Node& n, std::string* out) {
    out->clear();
    switch (n.kind) {
      case NodeKind::kRef:
        return Status::Ok();
      case NodeKind::kCompare:
        // A range field, or an operator other than "=", is answered from numbers and has no text
        // to score. Equality on another field is a phrase search and falls through.
        if (IsRangeField(n.field) || n.op != CompareOp::kEq) return Status::Ok();
        [[fallthrough]];
      case NodeKind::kTerm:
      case NodeKind::kWith:
      case NodeKind::kNear: {
        bool empty = false;
        NM_RETURN_IF_ERROR(Text(n, out, &empty));
        if (empty) out->clear();
        return Status::Ok();
      }
      case NodeKind::kNot:
        // Scored records lack the right side of NOT, so only the left operand can add to the
        // score.
        return RankExpression(*n.children[0], out);
      default: {
        for (const auto& c : n.children) {
          std::string part;
          NM_RETURN_IF_ERROR(RankExpression(*c, &part));
          // AND operands are joined by OR as well, because this expression only scores and does
          // not select. Operands without text vanish: a reference AND the word verdi gives
          // ("verdi").
          if (!part.empty()) *out += (out->empty() ? "(" : " OR (") + part + ")";
        }
        return Status::Ok();
      }
    }
  }

  Status Eval(const Node& n, ResultSet* out) {
    if (IsText(n)) {
      std::string expr;
      bool empty = false;
      NM_RETURN_IF_ERROR(Text(n, &expr, &empty));
      // No searchable word means no records; the empty expression must not reach MATCH, which
      // would reject it.
      if (empty) {
        out->clear();
        return Status::Ok();
      }
      return Match(expr, n, out);
    }
    switch (n.kind) {
      case NodeKind::kRef:
        return Ref(n, out);
      case NodeKind::kCompare:
        return Range(n, out);
      case NodeKind::kAnd:
      case NodeKind::kOr:
      case NodeKind::kNot: {
        NM_RETURN_IF_ERROR(Eval(*n.children[0], out));
        for (std::size_t i = 1; i < n.children.size(); ++i) {
          // An empty left side can't grow under AND or NOT, so the remaining operands are not run
          // and their errors, such as an unknown set number, do not surface. OR has to go on.
          if (n.kind != NodeKind::kOr && out->empty()) return Status::Ok();
          ResultSet right;
          NM_RETURN_IF_ERROR(Eval(*n.children[i], &right));
          *out = n.kind == NodeKind::kAnd  ? Intersect(*out, right)
                 : n.kind == NodeKind::kOr ? Unite(*out, right)
                                           : Subtract(*out, right);
        }
        return Status::Ok();
      }
      default:
        return Fail("This part of the search cannot be run", n.start, n.length);
    }
  }

 private:
  Status Fail(const std::string& text, std::size_t start, std::size_t length) {
    *error_ = {text, start, length};
    return Status::Invalid(text);
  }

  // True when the whole subtree can be one full-text query.
  bool IsText(const Node& n) const {
    // One reference or numeric comparison anywhere below makes the subtree non-text. With a range
    // field YR, verdi AND YR>1990 is split by Eval into a MATCH and a numeric query, while verdi
    // AND rome runs as one MATCH.
    switch (n.kind) {
      case NodeKind::kTerm:
      case NodeKind::kWith:
      case NodeKind::kNear:
        return true;
      case NodeKind::kCompare:
        return !IsRangeField(n.field) && n.op == CompareOp::kEq;
      case NodeKind::kRef:
        return false;
      default:
        for (const auto& c : n.children) {
          if (!IsText(*c)) return false;
        }
        return true;
    }
  }

  bool IsRangeField(const std::string& name) const {
    const Field* f = db_.fields().Find(name);
    // An unknown name gives false, so an equality on it takes the text path, where Columns reports
    // the name.
    return f && f->Has(kFlagRange);
  }

  // The index columns of a field limit; an error names the field at fault.
  Status Columns(const std::vector<std::string>& names, std::size_t start, std::size_t length,
                 std::vector<std::string>* out) {
    out->clear();
    for (const std::string& name : names) {
      std::vector<std::string> unknown;
      std::vector<const Field*> fields = db_.fields().Expand(name, &unknown);
      if (!unknown.empty()) return Fail(name + " is not a field of this database", start, length);
      for (const Field* f : fields) {
        // A name can expand to several fields, and lists can overlap, so each column is taken
        // once. Fields without a column are not in the index.
        if (!f->column.empty() && std::find(out->begin(), out->end(), f->column) == out->end()) {
          out->push_back(f->column);
        }
      }
      // A given limit must yield at least one column, since an empty list reads as "no filter" in
      // Filter and would widen the search to the whole index.
      if (out->empty()) return Fail(name + " cannot be searched", start, length);
    }
    return Status::Ok();
  }

  // Writes the column filter of the full-text syntax: columns au and ti give "{au ti} : ". The
  // names go in unquoted, so they must be plain identifiers.
  static std::string Filter(const std::vector<std::string>& columns) {
    if (columns.empty()) return {};
    std::string out = "{";
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? " " : "") + columns[i];
    return out + "} : ";
  }

  // The phrase of a term as the index reads it; empty when it has no words.
  static std::string Phrase(const Node& n) {
    std::string words;
    for (const std::string& w : n.words) {
      std::string key = HeadingKey(w);
      // Words that fold to nothing, such as bare punctuation, are dropped; they would otherwise
      // leave a gap in the phrase.
      if (key.empty()) continue;
      words += (words.empty() ? "" : " ") + key;
    }
    if (words.empty()) return {};
    // The star must follow the closing quote: inside the quotes it would be ordinary text. Words
    // la and trav with truncation give "la trav" *, where the prefix applies to the last word.
    return Quote(words) + (n.truncated ? " *" : "");
  }

  // On success either `empty` is true and `out` is not to be used, or `out` holds a complete
  // expression. "Empty" means the node can match nothing, which the caller has to resolve by its
  // operator.
  Status Text(const Node& n, std::string* out, bool* empty) {
    *empty = false;
    switch (n.kind) {
      case NodeKind::kTerm: {
        std::vector<std::string> cols;
        NM_RETURN_IF_ERROR(Columns(n.fields, n.fields_start, n.fields_length, &cols));
        std::string p = Phrase(n);
        if (p.empty()) {
          *empty = true;
          return Status::Ok();
        }
        *out = Filter(cols) + p;
        return Status::Ok();
      }
      case NodeKind::kCompare: {
        std::vector<std::string> cols;
        // The node's text starts with the field name, so this length marks just the name in an
        // error.
        NM_RETURN_IF_ERROR(Columns({n.field}, n.start, n.field.size(), &cols));
        Node term;
        term.words = n.words;
        // Without parsed words the value as written is searched. The temporary node carries no
        // field limit because the filter is built from n.field.
        if (term.words.empty()) term.words.push_back(n.value);
        term.truncated = n.truncated;
        std::string p = Phrase(term);
        if (p.empty()) {
          *empty = true;
          return Status::Ok();
        }
        *out = Filter(cols) + p;
        return Status::Ok();
      }
      case NodeKind::kNear:
        return Near(n, out, empty);
      case NodeKind::kWith:
        return With(n, out, empty);
      default:
        break;
    }
    std::string joined;
    const char* op = n.kind == NodeKind::kAnd  ? " AND "
                     : n.kind == NodeKind::kOr ? " OR "
                                               : " NOT ";
    bool any = false;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      std::string part;
      bool part_empty = false;
      NM_RETURN_IF_ERROR(Text(*n.children[i], &part, &part_empty));
      // For a AND b with b empty the whole node is empty; for a OR b it becomes ("a").
      if (part_empty) {
        // An operand that can match nothing: AND fails, OR and NOT drop it
        // (a NOT with an empty left side fails).
        if (n.kind == NodeKind::kAnd || (n.kind == NodeKind::kNot && i == 0)) {
          *empty = true;
          return Status::Ok();
        }
        continue;
      }
      // Each operand gets its own parentheses, so the tree's grouping survives whatever precedence
      // the index gives its operators: a OR (b AND c) becomes ("a") OR (("b") AND ("c")). `any`
      // tells whether an operator is due, since leading operands may have been dropped.
      joined += any ? op + ("(" + part + ")") : "(" + part + ")";
      any = true;
    }
    // Reached with nothing joined when every operand of an OR was empty.
    if (!any) *empty = true;
    *out = joined;
    return Status::Ok();
  }

  // The columns shared by the operands of WITH or NEAR: their own limits, or
  // those of the first operand that has one.
  Status ProximityColumns(const Node& n, std::vector<std::string>* cols) {
    // The first limit found holds for the whole group, and later ones are not consulted. No limit
    // leaves `cols` empty, which Near takes as any column and With replaces by the full list.
    for (const auto& c : n.children) {
      if (c->fields.empty()) continue;
      return Columns(c->fields, c->fields_start, c->fields_length, cols);
    }
    cols->clear();
    return Status::Ok();
  }

  Status Near(const Node& n, std::string* out, bool* empty) {
    std::vector<std::string> cols;
    NM_RETURN_IF_ERROR(ProximityColumns(n, &cols));
    std::string inner;
    for (const auto& c : n.children) {
      std::string p = Phrase(*c);
      // Proximity needs all its operands, so one without words makes the whole group unmatchable.
      if (p.empty()) {
        *empty = true;
        return Status::Ok();
      }
      // Operands are separated by blanks inside a single NEAR group, with one filter in front:
      // NEAR("verdi" "rome", 5). Phrase reads just the words of a child, so children must be
      // terms.
      inner += (inner.empty() ? "" : " ") + p;
    }
    *out = Filter(cols) + "NEAR(" + inner + ", " + std::to_string(n.distance) + ")";
    return Status::Ok();
  }

  Status With(const Node& n, std::string* out, bool* empty) {
    std::vector<std::string> cols;
    NM_RETURN_IF_ERROR(ProximityColumns(n, &cols));
    // Every indexed column must be named here. Without a filter the index could find one phrase in
    // the title and the other in the author and still accept the record.
    if (cols.empty()) {
      for (const Field& f : db_.fields().all()) {
        if (!f.column.empty()) cols.push_back(f.column);
      }
    }
    std::vector<std::string> phrases;
    for (const auto& c : n.children) {
      std::string p = Phrase(*c);
      if (p.empty()) {
        *empty = true;
        return Status::Ok();
      }
      phrases.push_back(p);
    }
    std::string all;
    // One alternative per column, each demanding all phrases there. Columns au and ti with a and b
    // give ({au} : "a" AND {au} : "b") OR ({ti} : "a" AND {ti} : "b").
    for (const std::string& col : cols) {
      std::string one;
      for (const std::string& p : phrases)
        one += (one.empty() ? "" : " AND ") + ("{" + col + "} : " + p);
      all += (all.empty() ? "(" : " OR (") + one + ")";
    }
    if (all.empty()) *empty = true;
    *out = all;
    return Status::Ok();
  }

  Status Match(const std::string& expr, const Node& n, ResultSet* out) {
    CachedStatement q;
    // ORDER BY rowid supplies the sorted order that Intersect, Unite and Subtract require; a rowid
    // occurs once, so no repeats need removing.
    NM_RETURN_IF_ERROR(
        db_.connection().Cached("SELECT rowid FROM fts WHERE fts MATCH ? ORDER BY rowid", &q));
    q->BindStatic(1, expr);
    out->clear();
    while (q->Step()) out->push_back(static_cast<RecordId>(q->Int(0)));
    // Step ends the loop on failure as well as at the end, so Done has to be asked before the ids
    // are trusted. The error marks the whole node, since the expression no longer maps to single
    // words.
    Status s = q->Done();
    if (!s.ok()) return Fail("The search cannot be run: " + s.message(), n.start, n.length);
    return Status::Ok();
  }

  Status Ref(const Node& n, ResultSet* out) {
    // References count from 1. The bounds are tested before the element, so the index below is
    // valid, and a slot holding no set is treated like a number out of range.
    if (n.ref < 1 || static_cast<std::size_t>(n.ref) > history_.sets.size() ||
        !history_.sets[n.ref - 1]) {
      return Fail("Set #" + std::to_string(n.ref) + " is not in the search history", n.start,
                  n.length);
    }
    *out = *history_.sets[n.ref - 1];
    return Status::Ok();
  }

  Status Range(const Node& n, ResultSet* out) {
    const Field* f = db_.fields().Find(n.field);
    if (!f) return Fail(n.field + " is not a field of this database", n.start, n.field.size());
    if (!f->Has(kFlagRange)) return Fail(n.field + " cannot be compared", n.start, n.length);
    if (!n.numeric) return Fail(n.field + " needs a number", n.start, n.length);
    // BETWEEN includes both ends, so strict comparisons move the bound by one: "> 1990" becomes
    // 1991 to INT64_MAX. Equality and n-m ranges keep low and high as parsed.
    std::int64_t lo = n.low, hi = n.high;
    switch (n.op) {
      case CompareOp::kLt:
        lo = INT64_MIN;
        hi = n.low - 1;
        break;
      case CompareOp::kLe:
        lo = INT64_MIN;
        hi = n.low;
        break;
      case CompareOp::kGt:
        lo = n.low + 1;
        hi = INT64_MAX;
        break;
      case CompareOp::kGe:
        lo = n.low;
        hi = INT64_MAX;
        break;
      default:
        break;
    }
    CachedStatement q;
    NM_RETURN_IF_ERROR(db_.connection().Cached(
        "SELECT rec FROM numbers WHERE field=? AND value BETWEEN ? AND ?", &q));
    q->BindStatic(1, f->short_name).Bind(2, lo).Bind(3, hi);
    out->clear();
    while (q->Step()) out->push_back(static_cast<RecordId>(q->Int(0)));
    NM_RETURN_IF_ERROR(q->Done());
    // The statement promises no order, and a record with two numbers in the range comes back
    // twice. Sorting and removing repeats restores what the set operations require.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return Status::Ok();
  }

  Database& db_;
  const SearchHistory& history_;
  QueryError* error_;
};

void CollectHighlights(const Node& n, std::vector<HighlightTerm>& out) {
  switch (n.kind) {
    case NodeKind::kTerm:
    case NodeKind::kCompare: {
      std::vector<std::string> fields =
          n.kind == NodeKind::kTerm ? n.fields : std::vector<std::string>{n.field};
      std::vector<std::string> words;
      for (const std::string& w : n.words) {
        // Query words are split and folded by the same routine that scans the record text, so a
        // plain comparison suffices later. One query word may yield several tokens.
        ForEachWord(w, [&](const Token& t) { words.push_back(t.folded); });
      }
      for (std::size_t i = 0; i < words.size(); ++i) {
        // Truncation belongs to the last token alone: la trav* gives "la" as a whole word and
        // "trav" as a prefix. The words of a phrase become separate terms, so they are highlighted
        // even where they stand apart.
        out.push_back({words[i], n.truncated && i + 1 == words.size(), fields});
      }
      return;
    }
    case NodeKind::kNot:
      // Words right of NOT are what the found records were chosen to lack, so they are not
      // highlighted.
      CollectHighlights(*n.children[0], out);
      return;
    default:
      for (const auto& c : n.children) CollectHighlights(*c, out);
  }
}

}  // namespace

std::vector<HighlightTerm> HighlightsOf(const Node& node) {
  std::vector<HighlightTerm> out;
  CollectHighlights(node, out);
  return out;
}

Status RunQuery(Database& db, const ParsedQuery& query, const SearchHistory& history,
                SearchOutcome* out) {
  out->records.clear();
  out->error = QueryError();
  // A default-built ParsedQuery reports no error yet has no root, so both are tested before the
  // root is used.
  if (!query.ok() || !query.root()) {
    out->error = query.error();
    return Status::Invalid(query.error().text);
  }
  Evaluator e(db, history, &out->error);
  NM_RETURN_IF_ERROR(e.Eval(*query.root(), &out->records));
  // Set after a successful run only; on failure `highlights` keeps its earlier content, while
  // records and error were reset above.
  out->highlights = HighlightsOf(*query.root());
  return Status::Ok();
}

Status RunSearch(Database& db, std::string_view text, const SearchHistory& history,
                 SearchOutcome* out) {
  ParsedQuery q = ParseQuery(text);
  if (!q.ok()) {
    out->records.clear();
    out->error = q.error();
    return Status::Invalid(q.error().text);
  }
  return RunQuery(db, q, history, out);
}

Status RankRecords(Database& db, const ParsedQuery& query, const ResultSet& records,
                   std::vector<RankedRecord>* out) {
  out->clear();
  if (!query.ok() || !query.root()) return Status::Invalid(query.error().text);
  // An empty history is enough, because RankExpression skips references instead of looking them
  // up.
  SearchHistory none;
  QueryError error;
  Evaluator e(db, none, &error);
  std::string expr;
  NM_RETURN_IF_ERROR(e.RankExpression(*query.root(), &expr));
  // Both vectors run parallel to `records`. `scored` is kept apart because a score of 0 alone
  // could not tell "not matched" from a real value.
  std::vector<double> score(records.size(), 0.0);
  std::vector<bool> scored(records.size(), false);
  // front() and back() below need at least one record. Without an expression the records stay
  // unscored and are ordered by id.
  if (!expr.empty() && !records.empty()) {
    CachedStatement q;
    NM_RETURN_IF_ERROR(db.connection().Cached(
        "SELECT rowid, bm25(fts) FROM fts WHERE fts MATCH ? AND rowid BETWEEN ? AND ?", &q));
    q->BindStatic(1, expr)
        .Bind(2, static_cast<std::int64_t>(records.front()))
        .Bind(3, static_cast<std::int64_t>(records.back()));
    while (q->Step()) {
      RecordId id = static_cast<RecordId>(q->Int(0));
      // `records` must be sorted, for this search and for the bounds given to the statement. The
      // id range may contain matches outside the set: with records {4,9}, a match on 6 lands on 9,
      // differs and is skipped.
      auto at = std::lower_bound(records.begin(), records.end(), id);
      if (at == records.end() || *at != id) continue;
      std::size_t i = static_cast<std::size_t>(at - records.begin());
      // bm25 is lower for better matches; the rank is its negation.
      score[i] = -q->Double(1);
      scored[i] = true;
    }
    NM_RETURN_IF_ERROR(q->Done());
  }
  out->reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    out->push_back({records[i], scored[i] ? score[i] : 0.0, scored[i]});
  // Best first; records the expression does not score keep record order
  // (newest first) after the scored ones.
  std::stable_sort(out->begin(), out->end(), [](const RankedRecord& a, const RankedRecord& b) {
    // Equal scores fall back to the higher id. Records 7 and 9 with score 2.5 and an unscored 12
    // come out as 9, 7, 12.
    if (a.scored != b.scored) return a.scored;
    if (a.scored && a.score != b.score) return a.score > b.score;
    return a.id > b.id;
  });
  return Status::Ok();
}

Status TermPostings(Database& db, const std::vector<std::string>& fields, std::string_view term,
                    ResultSet* out) {
  // Builds by hand the node a parsed term would give, so the lookup shares the folding, field
  // checks and sorted result of a search. It is not truncated, so the term matches whole words.
  // Positions in `error` mean nothing without a query text, and the caller gets just the status.
  Node n;
  n.kind = NodeKind::kTerm;
  n.words = {std::string(term)};
  n.fields = fields;
  SearchHistory none;
  QueryError error;
  Evaluator e(db, none, &error);
  return e.Eval(n, out);
}

}  // namespace qdb
