// Query.h: the retrieval language and its parser.
//
//   query   := or
//   or      := and { OR and }
//   and     := prox { (AND | NOT) prox }          NOT is "and not"
//   prox    := limited { (WITH | NEAR | NEARn) limited }
//   limited := primary { IN field {, field} }
//   primary := ( query ) | #n | "phrase" | 'phrase' | word {word}
//            | FIELD (= | < | > | <= | >=) value   value: n or n-m with "="
// Adjacent words form a phrase; a word ending in "*" is right-truncated
// (only the last word of a phrase may be). Operator words and IN are
// recognised in any case. WITH: both terms in the same field; NEARn: in
// either order with at most n words between them (NEAR alone is NEAR5).
//
// Invariants of a parsed query: (1) nesting is at most kMaxDepth deep and a
// query holds at most kMaxTerms terms, so evaluation is bounded; (2) WITH
// and NEAR join terms only (words, phrases), never groups or references;
// (3) every node records the bytes of the text it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

constexpr int kMaxDepth = 32;
constexpr int kMaxTerms = 256;
constexpr std::size_t kMaxQueryBytes = 8192;

enum class NodeKind { kTerm, kAnd, kOr, kNot, kWith, kNear, kCompare, kRef };
enum class CompareOp { kEq, kLt, kGt, kLe, kGe, kBetween };

struct Node {
  NodeKind kind = NodeKind::kTerm;
  std::size_t start = 0, length = 0;  // bytes of the query text
  // kTerm: a word or phrase; `truncated` applies to its last word.
  std::vector<std::string> words;
  bool truncated = false;
  // Field limit of a term (short names), empty for any field; set by IN on
  // the term or on a group around it (the innermost IN wins).
  std::vector<std::string> fields;
  std::size_t fields_start = 0, fields_length = 0;
  // kCompare
  std::string field;
  CompareOp op = CompareOp::kEq;
  std::string value;  // as written
  std::int64_t low = 0, high = 0;
  bool numeric = false;
  // kRef: "#n"
  int ref = 0;
  // kNear: the distance
  int distance = 5;
  std::vector<std::unique_ptr<Node>> children;  // operators: two or more operands
};

struct QueryError {
  std::string text;
  std::size_t start = 0, length = 0;
};

class ParsedQuery {
 public:
  bool ok() const { return error_.text.empty(); }
  const QueryError& error() const { return error_; }
  const Node* root() const { return root_.get(); }

 private:
  friend ParsedQuery ParseQuery(std::string_view text);
  std::unique_ptr<Node> root_;
  QueryError error_;
};

// Parses a query; on failure error() gives the reason and the bytes of the
// text at fault (start and length; length 0 at the end of the text).
ParsedQuery ParseQuery(std::string_view text);

// The query written back in a canonical, fully parenthesised form; for
// tests and the command-line tool.
std::string DescribeQuery(const Node& node);

}  // namespace qdb
