// Query.cc: lexer and recursive-descent parser of the retrieval language.
// Recursion is bounded by kMaxDepth: only "(" and the operator levels
// recurse, and the depth counter rises with every "(".
#include "qdb/engine/Query.h"

#include <strings.h>

#include <cctype>

namespace qdb {
namespace {

enum class Tok {
  kEnd,
  kWord,
  kPhrase,
  kRef,
  kLParen,
  kRParen,
  kComma,
  kCompare,
  kAnd,
  kOr,
  kNot,
  kWith,
  kNear,
  kIn
};

// start and length are byte offsets into the query text; the parser copies them into nodes and
// errors. For operators that are words, text keeps the spelling as typed, which messages such as
// "near3 needs a search term after it" quote.
struct Token {
  Tok kind = Tok::kEnd;
  std::size_t start = 0, length = 0;
  std::string text;  // word or phrase body, compare operator
  int number = 0;    // NEARn distance, #n
};

// "#", "*", "-" and the apostrophe count as word bytes, so "#12", "comput*", "1990-1995" and
// "o'brien" each reach Classify or the parser in one piece. The cast keeps bytes above 127 from
// reaching isspace as negative values, which is undefined.
bool IsWordByte(char c) {
  return !std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != '"' &&
         c != ',' && c != '=' && c != '<' && c != '>';
}

// The sizes are compared first because a string_view need not end in a NUL and strncasecmp must
// not read past it.
bool Iequal(std::string_view a, const char* b) {
  std::size_t n = std::char_traits<char>::length(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// Cuts the text into tokens that own their strings. On success the last token is always kEnd, and
// the parser relies on that to stop without bounds checks; on failure Lex returns false with the
// error set.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  bool Lex(std::vector<Token>* out, QueryError* error) {
    while (true) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      Token t;
      t.start = pos_;
      if (pos_ >= text_.size()) {
        out->push_back(t);
        return true;
      }
      char c = text_[pos_];
      if (c == '(' || c == ')' || c == ',') {
        t.kind = c == '(' ? Tok::kLParen : c == ')' ? Tok::kRParen : Tok::kComma;
        t.length = 1;
        ++pos_;
      } else if (c == '=' || c == '<' || c == '>') {
        t.kind = Tok::kCompare;
        t.text = std::string(1, c);
        ++pos_;
        // Only "<" and ">" absorb a following "=", so "<=" is one token while "=<" becomes two.
        if (c != '=' && pos_ < text_.size() && text_[pos_] == '=') t.text.push_back(text_[pos_++]);
        t.length = t.text.size();
      } else if (c == '"' || (c == '\'' && text_.find('\'', pos_ + 1) != std::string_view::npos)) {
        std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos) {
          *error = {"The quotation mark is not closed", pos_, 1};
          return false;
        }
        t.kind = Tok::kPhrase;
        t.text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        // A "*" right behind the closing quote belongs to the phrase: "solar energ"* gets the body
        // solar energ*, which SplitWords later reads as truncation.
        if (pos_ < text_.size() && text_[pos_] == '*') {
          t.text.push_back('*');
          ++pos_;
        }
        t.length = pos_ - t.start;
      } else {
        while (pos_ < text_.size() && IsWordByte(text_[pos_])) ++pos_;
        t.length = pos_ - t.start;
        t.text = std::string(text_.substr(t.start, t.length));
        Classify(t);
        // Classify leaves 0 for "#", "#abc" and too many digits, so this one test refuses them
        // together with "#0".
        if (t.kind == Tok::kRef && t.number <= 0) {
          *error = {"A set reference is \"#\" followed by a set number", t.start, t.length};
          return false;
        }
      }
      out->push_back(std::move(t));
    }
  }

 private:
  // Runs on unquoted words only, so quoting a reserved word, as in "and", makes it searchable.
  static void Classify(Token& t) {
    const std::string& w = t.text;
    t.kind = Tok::kWord;
    if (Iequal(w, "AND"))
      t.kind = Tok::kAnd;
    else if (Iequal(w, "OR"))
      t.kind = Tok::kOr;
    else if (Iequal(w, "NOT"))
      t.kind = Tok::kNot;
    else if (Iequal(w, "WITH"))
      t.kind = Tok::kWith;
    else if (Iequal(w, "IN"))
      t.kind = Tok::kIn;
    else if (w.size() >= 4 && strncasecmp(w.c_str(), "NEAR", 4) == 0) {
      std::string_view rest = std::string_view(w).substr(4);
      // NEAR alone means a distance of 5 and NEAR3 a distance of 3. With other letters or more
      // than three digits behind it, as in "nearby" or "near1234", the token stays an ordinary
      // word.
      bool digits = rest.size() <= 3;
      for (char c : rest) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits) {
        t.kind = Tok::kNear;
        t.number = rest.empty() ? 5 : std::stoi(std::string(rest));
      }
    } else if (w[0] == '#') {
      t.kind = Tok::kRef;
      t.number = 0;
      // Seven bytes are "#" and six digits, so stoi cannot overflow an int.
      bool digits = w.size() > 1 && w.size() <= 7;
      for (std::size_t i = 1; i < w.size(); ++i)
        digits = digits && std::isdigit(static_cast<unsigned char>(w[i]));
      if (digits) t.number = std::stoi(w.substr(1));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Accepts 1 to 12 decimal digits without a sign, which cannot overflow 64 bits. *out is written
// only on success.
bool ParseNumber(std::string_view s, std::int64_t* out) {
  if (s.empty() || s.size() > 12) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// Splits a word or phrase body into words; a final "*" truncates. Returns
// false when a "*" appears elsewhere.
bool SplitWords(const std::string& body, std::vector<std::string>* words, bool* truncated) {
  *truncated = false;
  std::string current;
  auto flush = [&] {
    // A moved-from string has an unspecified value, so the clear is what makes current empty for
    // the next word.
    if (!current.empty()) words->push_back(std::move(current));
    current.clear();
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '*') {
      if (i + 1 != body.size() || current.empty()) {
        // A final "*" after a blank, from a body such as "solar *", truncates the last word
        // already stored. A "*" with no word before it is refused.
        if (i + 1 == body.size() && !words->empty() && current.empty()) {
          *truncated = true;
          return true;
        }
        return false;
      }
      *truncated = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return true;
}

// Each level of precedence is one method that calls the next tighter one: Or, And (which also
// takes NOT), Prox, Limited, Primary. Operators of one level group to the left, so "a NOT b AND c"
// is (a NOT b) AND c. A null node means failure, with the reason in *error_.
class Parser {
 public:
  Parser(std::vector<Token> tokens, QueryError* error) : t_(std::move(tokens)), error_(error) {}

  std::unique_ptr<Node> Parse() {
    auto n = Or();
    if (!n) return nullptr;
    if (Peek().kind == Tok::kRParen) return Fail("This parenthesis closes nothing", Peek());
    // Reached, for example, by "solar" energy: a quoted phrase does not absorb the word after it,
    // so that word is left over.
    if (Peek().kind != Tok::kEnd) return Fail("An operator is missing before this", Peek());
    return n;
  }

 private:
  const Token& Peek() const { return t_[i_]; }
  // Never steps past the last token, so Peek stays in range however often Take is called. The
  // returned reference stays valid because t_ is not changed after construction.
  const Token& Take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }

  std::unique_ptr<Node> Fail(const std::string& text, const Token& at) {
    // The first error wins: callers further up may fail again on the way out without hiding the
    // precise message.
    if (error_->text.empty()) *error_ = {text, at.start, at.length};
    return nullptr;
  }

  static std::unique_ptr<Node> Join(NodeKind kind, std::unique_ptr<Node> left,
                                    std::unique_ptr<Node> right) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    // The span must be worked out before the children are moved away; it runs from the start of
    // the left operand to the end of the right one.
    n->start = left->start;
    n->length = right->start + right->length - left->start;
    n->children.push_back(std::move(left));
    n->children.push_back(std::move(right));
    return n;
  }

  // Returns null in both cases, so the callers tell success from failure by whether the error text
  // is empty. It points the error at the operator instead of at whatever follows it.
  std::unique_ptr<Node> Operand(const Token& op) {
    if (Peek().kind == Tok::kEnd || Peek().kind == Tok::kRParen || Peek().kind == Tok::kAnd ||
        Peek().kind == Tok::kOr || Peek().kind == Tok::kNot || Peek().kind == Tok::kWith ||
        Peek().kind == Tok::kNear) {
      return Fail(op.text + " needs a search term after it", op);
    }
    return nullptr;
  }

  std::unique_ptr<Node> Or() {
    auto left = And();
    while (left && Peek().kind == Tok::kOr) {
      const Token& op = Take();
      if (Operand(op) || !error_->text.empty()) return nullptr;
      auto right = And();
      if (!right) return nullptr;
      left = Join(NodeKind::kOr, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<Node> And() {
    auto left = Prox();
    while (left && (Peek().kind == Tok::kAnd || Peek().kind == Tok::kNot)) {
      const Token& op = Take();
      if (Operand(op) || !error_->text.empty()) return nullptr;
      auto right = Prox();
      if (!right) return nullptr;
      left = Join(op.kind == Tok::kAnd ? NodeKind::kAnd : NodeKind::kNot, std::move(left),
                  std::move(right));
    }
    return left;
  }

  // A run of the same operator becomes one flat node: "a WITH b WITH c" has three children, not a
  // nested pair. The operands must be terms or WITH/NEAR groups made of terms; set references,
  // comparisons and AND, OR or NOT groups are refused.
  std::unique_ptr<Node> Prox() {
    auto left = Limited();
    while (left && (Peek().kind == Tok::kWith || Peek().kind == Tok::kNear)) {
      const Token& op = Take();
      if (Operand(op) || !error_->text.empty()) return nullptr;
      auto right = Limited();
      if (!right) return nullptr;
      if (!IsProximityOperand(*left)) return Fail(op.text + " joins words or phrases only", op);
      if (!IsProximityOperand(*right)) return Fail(op.text + " joins words or phrases only", op);
      NodeKind kind = op.kind == Tok::kWith ? NodeKind::kWith : NodeKind::kNear;
      // NEAR extends the group only at an equal distance: "a NEAR3 b NEAR3 c" is one node, while
      // "a NEAR3 b NEAR5 c" is an error, as one node holds a single distance.
      if (left->kind == kind && (kind == NodeKind::kWith || left->distance == op.number)) {
        left->length = right->start + right->length - left->start;
        left->children.push_back(std::move(right));
      } else {
        if (left->kind != NodeKind::kTerm)
          return Fail("WITH and NEAR cannot be mixed without parentheses", op);
        left = Join(kind, std::move(left), std::move(right));
        left->distance = op.number;
      }
    }
    return left;
  }

  static bool IsProximityOperand(const Node& n) {
    if (n.kind == NodeKind::kTerm) return true;
    if (n.kind != NodeKind::kWith && n.kind != NodeKind::kNear) return false;
    for (const auto& c : n.children) {
      if (c->kind != NodeKind::kTerm) return false;
    }
    return true;
  }

  // IN binds tighter than WITH and NEAR, so "cat WITH dog IN ti" limits dog alone, while "(cat
  // WITH dog) IN ti" limits both.
  std::unique_ptr<Node> Limited() {
    auto n = Primary();
    while (n && Peek().kind == Tok::kIn) {
      const Token& in = Take();
      std::vector<std::string> fields;
      std::size_t start = Peek().start;
      std::size_t end = start;
      while (true) {
        if (Peek().kind != Tok::kWord)
          return Fail("IN needs a field name after it", fields.empty() ? in : Peek());
        const Token& f = Take();
        fields.push_back(f.text);
        end = f.start + f.length;
        if (Peek().kind != Tok::kComma) break;
        Take();
      }
      // Terms that already have a limit keep it: in "(cat IN ti OR dog) IN ab", cat stays in ti
      // and dog gets ab. Set references and comparisons have no term below them and are left as
      // they are.
      Limit(*n, fields, start, end - start);
      n->length = end - n->start;
    }
    return n;
  }

  // Applies a field limit to every term below `n` that has none yet.
  static void Limit(Node& n, const std::vector<std::string>& fields, std::size_t start,
                    std::size_t length) {
    if (n.kind == NodeKind::kTerm) {
      if (n.fields.empty()) {
        n.fields = fields;
        n.fields_start = start;
        n.fields_length = length;
      }
      return;
    }
    for (auto& c : n.children) Limit(*c, fields, start, length);
  }

  // Parentheses make no node of their own; they only widen the span of the inner node to include
  // both brackets, so that positions match what was typed.
  std::unique_ptr<Node> Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::kLParen: {
        Take();
        if (++depth_ > kMaxDepth) return Fail("The search is nested too deeply", t);
        // Tested before Or, which would otherwise report that the closing parenthesis closes
        // nothing.
        if (Peek().kind == Tok::kRParen) return Fail("The parentheses are empty", t);
        auto n = Or();
        if (!n) return nullptr;
        if (Peek().kind != Tok::kRParen) return Fail("The parenthesis is not closed", t);
        const Token& close = Take();
        // Only a closed group gives its level back, so depth_ counts open parentheses, not all
        // those seen. The error returns skip this because they end the whole parse.
        --depth_;
        n->start = t.start;
        n->length = close.start + 1 - t.start;
        return n;
      }
      case Tok::kRef: {
        Take();
        auto n = std::make_unique<Node>();
        n->kind = NodeKind::kRef;
        n->ref = t.number;
        n->start = t.start;
        n->length = t.length;
        return n;
      }
      case Tok::kPhrase:
      case Tok::kWord:
        return TermOrCompare();
      case Tok::kEnd:
        return Fail("A search term is missing", t);
      case Tok::kRParen:
        return Fail("This parenthesis closes nothing", t);
      case Tok::kCompare:
        return Fail("A field name is missing before this", t);
      case Tok::kComma:
        return Fail("A comma belongs in a field list only", t);
      // Operator words land here, IN included, when they stand where a term should begin, as in
      // "AND cat".
      default:
        return Fail(t.text + " needs a search term before it", t);
    }
  }

  bool CountTerm(const Token& t) {
    if (++terms_ > kMaxTerms) {
      Fail("The search has too many terms", t);
      return false;
    }
    return true;
  }

  // Unquoted words in a row form one phrase: solar energy gives a single kTerm node with two words
  // and counts once towards kMaxTerms. A quoted phrase takes in no further words.
  std::unique_ptr<Node> TermOrCompare() {
    const Token& first = Take();
    if (!CountTerm(first)) return nullptr;
    if (first.kind == Tok::kWord && Peek().kind == Tok::kCompare) return Compare(first);
    auto n = std::make_unique<Node>();
    n->kind = NodeKind::kTerm;
    n->start = first.start;
    std::string body = first.text;
    std::size_t end = first.start + first.length;
    if (first.kind == Tok::kWord) {
      while (Peek().kind == Tok::kWord) {
        // Checked before each further word is added, so "sol* energy" fails here while "solar
        // energ*" passes.
        if (!body.empty() && body.back() == '*')
          return Fail("Truncation is allowed only at the end of a phrase", first);
        const Token& w = Take();
        body += " " + w.text;
        end = w.start + w.length;
      }
    }
    n->length = end - n->start;
    if (!SplitWords(body, &n->words, &n->truncated)) {
      return Fail("Truncation is allowed only at the end of a word", first);
    }
    if (n->words.empty()) return Fail("The phrase is empty", first);
    return n;
  }

  // Reads the operator and exactly one value token, then settles on one of three forms: a range, a
  // single number, or words to search for.
  std::unique_ptr<Node> Compare(const Token& field) {
    const Token& op = Take();
    auto n = std::make_unique<Node>();
    n->kind = NodeKind::kCompare;
    n->field = field.text;
    n->start = field.start;
    const Token& v = Peek();
    if (v.kind != Tok::kWord && v.kind != Tok::kPhrase)
      return Fail(field.text + " " + op.text + " needs a value", op);
    Take();
    n->value = v.text;
    n->length = v.start + v.length - field.start;
    n->op = op.text == "="    ? CompareOp::kEq
            : op.text == "<"  ? CompareOp::kLt
            : op.text == ">"  ? CompareOp::kGt
            : op.text == "<=" ? CompareOp::kLe
                              : CompareOp::kGe;
    // The search begins at offset 1, so a leading "-" is never the dash of a range. PY=1990-1995
    // gives low 1990, high 1995 and kBetween; a quoted value or another operator does not make a
    // range.
    std::size_t dash = v.text.find('-', 1);
    if (n->op == CompareOp::kEq && v.kind == Tok::kWord && dash != std::string::npos &&
        ParseNumber(std::string_view(v.text).substr(0, dash), &n->low) &&
        ParseNumber(std::string_view(v.text).substr(dash + 1), &n->high)) {
      if (n->low > n->high) return Fail("The range runs backwards", v);
      n->op = CompareOp::kBetween;
      n->numeric = true;
    } else if (ParseNumber(v.text, &n->low)) {
      n->high = n->low;
      n->numeric = true;
    } else if (n->op != CompareOp::kEq) {
      return Fail(field.text + " " + op.text + " needs a number", v);
    }
    // Only "=" gets here, since the other operators demand a number. The value is split like a
    // term, with a final "*" as truncation.
    if (!n->numeric) {
      bool truncated = false;
      if (!SplitWords(v.text, &n->words, &truncated) || n->words.empty())
        return Fail("The value is not a search term", v);
      n->truncated = truncated;
    }
    return n;
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
  QueryError* error_;
  int depth_ = 0;
  int terms_ = 0;
};

// Writes the tree back as text with parentheses around every operator node, which shows how
// precedence was resolved: a OR b AND c becomes ("a" OR ("b" AND "c")).
void Describe(const Node& n, std::string& out) {
  auto fields = [&] {
    if (n.fields.empty()) return;
    out += " in ";
    for (std::size_t i = 0; i < n.fields.size(); ++i) out += (i ? "," : "") + n.fields[i];
  };
  switch (n.kind) {
    case NodeKind::kTerm: {
      out += "\"";
      for (std::size_t i = 0; i < n.words.size(); ++i) out += (i ? " " : "") + n.words[i];
      // The "*" goes outside the closing quote, where the lexer also accepts it.
      out += n.truncated ? "\"*" : "\"";
      fields();
      return;
    }
    case NodeKind::kRef:
      out += "#" + std::to_string(n.ref);
      return;
    case NodeKind::kCompare: {
      // Indexed by the value of n.op, so the table must keep the order of CompareOp. A range is
      // printed with "=" and its two numbers, as in PY=1990-1995.
      static const char* kOps[] = {"=", "<", ">", "<=", ">=", "="};
      out += n.field + kOps[static_cast<int>(n.op)];
      out += n.op == CompareOp::kBetween ? std::to_string(n.low) + "-" + std::to_string(n.high)
                                         : n.value;
      return;
    }
    default:
      break;
  }
  const char* op = n.kind == NodeKind::kAnd    ? " AND "
                   : n.kind == NodeKind::kOr   ? " OR "
                   : n.kind == NodeKind::kNot  ? " NOT "
                   : n.kind == NodeKind::kWith ? " WITH "
                                               : " NEAR";
  std::string sep = op;
  // The distance is always written out, so a plain NEAR shows as NEAR5.
  if (n.kind == NodeKind::kNear) sep += std::to_string(n.distance) + " ";
  out += "(";
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    if (i) out += sep;
    Describe(*n.children[i], out);
  }
  out += ")";
}

}  // namespace

// The result holds either a tree or an error text, not both. The length is checked before lexing,
// which bounds the work and the number of tokens.
ParsedQuery ParseQuery(std::string_view text) {
  ParsedQuery q;
  if (text.size() > kMaxQueryBytes) {
    q.error_ = {"The search is longer than " + std::to_string(kMaxQueryBytes) + " characters",
                kMaxQueryBytes, 0};
    return q;
  }
  std::vector<Token> tokens;
  if (!Lexer(text).Lex(&tokens, &q.error_)) return q;
  Parser p(std::move(tokens), &q.error_);
  q.root_ = p.Parse();
  if (!q.root_ && q.error_.text.empty()) q.error_ = {"The search cannot be read", 0, text.size()};
  // Drops a tree if an error was recorded as well, so callers never see a partly valid query.
  if (!q.error_.text.empty()) q.root_.reset();
  return q;
}

std::string DescribeQuery(const Node& node) {
  std::string out;
  Describe(node, out);
  return out;
}

}  // namespace qdb
