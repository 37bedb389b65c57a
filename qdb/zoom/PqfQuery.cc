// PqfQuery.cc: walks the parsed query and writes prefix notation.
#include "qdb/zoom/PqfQuery.h"

namespace qdb::zoom {
namespace {

// Turns a parsed query into prefix notation for a remote target. ToPqf refuses a query that did
// not parse, then lets a Writer walk the tree, appending operators before their operands to one
// shared string. Field names become use attributes through the caller's lookup, and a field
// without one stops the walk. The Writer keeps the error with the place in the query, and ToPqf
// hands it on.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    bool control = static_cast<unsigned char>(c) < 0x20;
    out.push_back(c == '"' || c == '\\' || c == '@' || control ? ' ' : c);
  }
  out += '"';
  return out;
}

class Writer {
 public:
  explicit Writer(const UseLookup& use) : use_(use) {}

  Status Write(const Node& n, std::string& out) {
    switch (n.kind) {
      case NodeKind::kTerm:
        return Term(n, out);
      case NodeKind::kCompare:
        return Compare(n, out);
      case NodeKind::kRef:
        return Fail(n.start, n.length, "a reference to an earlier set");
      case NodeKind::kAnd:
      case NodeKind::kWith:
        return Chain(n, "@and ", out);
      case NodeKind::kOr:
        return Chain(n, "@or ", out);
      case NodeKind::kNot:
        return Chain(n, "@not ", out);
      case NodeKind::kNear:
        // The target counts neighbouring words as distance 1, hence the added one: a distance of 2
        // words between becomes 3.
        return Chain(n, "@prox 0 " + std::to_string(n.distance + 1) + " 0 2 k 2 ", out);
    }
    return Fail(n.start, n.length, "an operator");
  }

  // Set by Fail, so it has meaning only after Write has returned an error.
  QueryError error;

 private:
  Status Fail(std::size_t start, std::size_t length, const std::string& what) {
    error.text = "This target cannot search " + what;
    error.start = start;
    error.length = length;
    return Status::Invalid(error.text);
  }

  // Operands left to right: "@and @and a b c" for "a AND b AND c".
  Status Chain(const Node& n, const std::string& op, std::string& out) {
    // Three operands need two operators, all written in front. This groups from the left, which
    // matters for NOT: "@not @not a b c" is (a not b) not c.
    for (std::size_t i = 1; i < n.children.size(); ++i) out += op;
    for (const auto& child : n.children) {
      NM_RETURN_IF_ERROR(Write(*child, out));
      out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return Status::Ok();
  }

  // The words and their attributes are the same for each field; only the use attribute changes.
  // Two fields with uses 4 and 21 give @or @attr 1=4 "x" @attr 1=21 "x".
  Status Term(const Node& n, std::string& out) {
    std::string words;
    for (const std::string& w : n.words) words += (words.empty() ? "" : " ") + w;
    std::string attrs;
    if (n.words.size() > 1) attrs += "@attr 4=1 ";
    if (n.truncated) attrs += "@attr 5=1 ";
    if (n.fields.empty()) {
      out += attrs + Quoted(words);
      return Status::Ok();
    }
    for (std::size_t i = 1; i < n.fields.size(); ++i) out += "@or ";
    for (const std::string& f : n.fields) {
      int use = use_(f);
      if (use <= 0) return Fail(n.fields_start, n.fields_length, "the field " + f);
      out += "@attr 1=" + std::to_string(use) + " " + attrs + Quoted(words) + " ";
    }
    // Takes off the blank after the last field's term.
    out.pop_back();
    return Status::Ok();
  }

  Status Compare(const Node& n, std::string& out) {
    int use = use_(n.field);
    if (use <= 0) return Fail(n.start, n.length, "the field " + n.field);
    std::string head = "@attr 1=" + std::to_string(use) + " @attr 2=";
    // With use 31, the range 1990 to 1995 becomes @and @attr 1=31 @attr 2=4 1990 @attr 1=31 @attr
    // 2=2 1995. Both bounds are numbers, so they need no quoting.
    if (n.op == CompareOp::kBetween) {
      out += "@and " + head + "4 " + std::to_string(n.low) + " " + head + "2 " +
             std::to_string(n.high);
      return Status::Ok();
    }
    int relation = 3;
    switch (n.op) {
      case CompareOp::kLt:
        relation = 1;
        break;
      case CompareOp::kLe:
        relation = 2;
        break;
      case CompareOp::kEq:
        relation = 3;
        break;
      case CompareOp::kGe:
        relation = 4;
        break;
      case CompareOp::kGt:
        relation = 5;
        break;
      case CompareOp::kBetween:
        break;
    }
    std::string value = n.numeric ? std::to_string(n.low) : n.value;
    out += head + std::to_string(relation) + " " + Quoted(value);
    return Status::Ok();
  }

  // Held by reference, so the lookup must outlive the Writer.
  const UseLookup& use_;
};

}  // namespace

Status ToPqf(const ParsedQuery& query, const UseLookup& use, std::string* out, QueryError* error) {
  out->clear();
  if (!query.ok()) {
    *error = query.error();
    return Status::Invalid(error->text);
  }
  Writer w(use);
  // A failure midway leaves the part already written in *out, so callers must go by the status.
  Status s = w.Write(*query.root(), *out);
  if (!s.ok()) *error = w.error;
  return s;
}

// Unlike a query term, the use attribute is written unchecked, so the caller has to pass a valid
// one.
std::string ScanTerm(int use, std::string_view term) {
  return "@attr 1=" + std::to_string(use) + " " + Quoted(term);
}

}  // namespace qdb::zoom
