// prMultipleRange.cc: sets of numbers as sorted ranges, parsed from and
// written to text such as "1-3,5,9-".
#include <cctype>
#include <cstdio>
#include <cstring>

#include "prim/prRange.h"

namespace {

// Parses text into a list of 32-bit ranges, merges them and answers questions about the resulting
// set. NextToken cuts the text into tokens, and the text form of Insert runs a four-state machine
// over them, adding each range once it is complete. The ranges sit in the base list in the order
// set by Compare, and TidyUp relies on that order to merge them in one pass. GetString, Sum and
// GetEntry call TidyUp first, so they can change the list although they look like plain queries.
enum class TokenType { End, Comma, Dash, Number, Invalid };

struct Token {
  TokenType type;
  unsigned position;  // byte offset in the text
  unsigned length;
  unsigned long value;
};

// The token at or after pos (white space skipped). A number outside
// [low, high] is invalid.
Token NextToken(const char* text, unsigned pos, unsigned long low, unsigned long high) {
  while (text[pos] != '\0' && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // The defaults describe an unknown character: invalid and one byte long, so that an error report
  // covers just that character.
  Token t{TokenType::Invalid, pos, 1, 0};
  char c = text[pos];
  if (c == '\0') {
    t.type = TokenType::End;
    t.length = 0;
  } else if (c == ',') {
    t.type = TokenType::Comma;
  } else if (c == '-') {
    t.type = TokenType::Dash;
  } else if (std::isdigit(static_cast<unsigned char>(c))) {
    unsigned end = pos;
    unsigned long long value = 0;
    while (std::isdigit(static_cast<unsigned char>(text[end]))) {
      // Saturate: anything this large is out of range anyway.
      if (value <= 0xFFFFFFFFFFull) value = value * 10 + (text[end] - '0');
      ++end;
    }
    t.length = end - pos;
    t.value = static_cast<unsigned long>(value);
    // The test uses the 64-bit value, not the possibly narrowed t.value, so an oversized number
    // cannot wrap back into range.
    t.type = value >= low && value <= high ? TokenType::Number : TokenType::Invalid;
  }
  return t;
}

}  // namespace

prMultipleRange::prMultipleRange()
    : prOrdListLargeRange(&prMultipleRange::Compare, true),
      error_position_(0),
      error_length_(0),
      text_(nullptr) {}

// Each object deletes its own text_, so copying the pointer would free the same text twice.
prMultipleRange::prMultipleRange(const prMultipleRange& other)
    : prOrdListLargeRange(other),
      error_position_(other.error_position_),
      error_length_(other.error_length_),
      text_(nullptr) {}

prMultipleRange& prMultipleRange::operator=(const prMultipleRange& other) {
  if (this != &other) {
    prOrdListLargeRange::operator=(other);
    error_position_ = other.error_position_;
    error_length_ = other.error_length_;
  }
  return *this;
}

prMultipleRange::~prMultipleRange() { delete[] text_; }

int prMultipleRange::Compare(prLargeRange* newItem, prLargeRange* listItem) {
  if (newItem->Min() != listItem->Min()) {
    return newItem->Min() < listItem->Min() ? -1 : 1;
  }
  return newItem->Max() > listItem->Max() ? 1 : -1;
}

bool prMultipleRange::Insert(const char* text, unsigned long low, unsigned long high) {
  if (text == nullptr) text = "";
  // Ranges are 32-bit: nothing above that can be held.
  if (high > 0xFFFFFFFFul) high = 0xFFFFFFFFul;
  enum class State { Start, AfterNumber, AfterDash, AfterRange };
  State state = State::Start;
  unsigned long first = 0;
  unsigned pos = 0;
  for (;;) {
    Token t = NextToken(text, pos, low, high);
    pos = t.position + t.length;
    bool ok = true;
    switch (state) {
      case State::Start:
        if (t.type == TokenType::Number) {
          first = t.value;
          state = State::AfterNumber;
        } else if (t.type != TokenType::End) {
          ok = false;
        }
        break;
      case State::AfterNumber:
        // A number is added only when the next token shows that no dash follows. In "4 5" the
        // second number is the error and 4 is not added.
        if (t.type == TokenType::Comma || t.type == TokenType::End) {
          Insert(new prLargeRange(first, first));
          state = State::Start;
        } else if (t.type == TokenType::Dash) {
          state = State::AfterDash;
        } else {
          ok = false;
        }
        break;
      case State::AfterDash:
        // A reversed range is refused at its second number: "5-3" gives error position 2 and
        // length 1.
        if (t.type == TokenType::Number && t.value >= first) {
          Insert(new prLargeRange(first, t.value));
          state = State::AfterRange;
        } else if (t.type == TokenType::End) {
          // Only the end of the text may close an open range, so "9-,12" fails at the comma,
          // offset 2.
          Insert(new prLargeRange(first, high));  // an open range
        } else {
          ok = false;
        }
        break;
      case State::AfterRange:
        if (t.type == TokenType::Comma || t.type == TokenType::End) {
          state = State::Start;
        } else {
          ok = false;
        }
        break;
    }
    if (!ok) {
      // These fields are written only on failure and a later success does not reset them, so they
      // have meaning only after a false result.
      error_position_ = t.position;
      error_length_ = t.length;
      return false;
    }
    if (t.type == TokenType::End) break;
  }
  TidyUp();
  return true;
}

char* prMultipleRange::GetString() {
  delete[] text_;
  text_ = nullptr;
  TidyUp();
  // A range takes at most a comma, a dash and two numbers of up to 11 characters, well under 68;
  // the extra byte is the terminator, which an empty set needs too.
  text_ = new char[68ul * Count() + 1];
  char* out = text_;
  *out = '\0';
  prListIteratorLargeRange it(*this);
  while (it.Next()) {
    if (out != text_) *out++ = ',';
    out += std::sprintf(out, "%li", static_cast<long>(it->Min()));
    if (it->Max() != it->Min()) {
      out += std::sprintf(out, "-%li", static_cast<long>(it->Max()));
    }
  }
  return text_;
}

void prMultipleRange::TidyUp() {
  prListIteratorLargeRange it(*this);
  prLargeRange* current = nullptr;
  while (it.Next()) {
    prLargeRange* next = it;
    // The sum is 64-bit so that a maximum of 4294967295 does not wrap to 0. After 1-3, a range
    // starting at 4 is merged (4 > 4 is false), while one starting at 5 is kept apart.
    if (current == nullptr || next->Min() > current->Max() + 1ull) {
      current = next;
      continue;
    }
    if (next->Max() > current->Max()) current->Max() = next->Max();
    it.Remove();
  }
}

unsigned long prMultipleRange::Sum() {
  TidyUp();  // overlapping ranges would count their values twice
  unsigned long sum = 0;
  prListIteratorLargeRange it(*this);
  while (it.Next()) sum += static_cast<unsigned long>(it->Max() - it->Min()) + 1;
  return sum;
}

// Both bounds move alike, so widths, order and gaps stay the same and nothing is sorted again.
// This holds as long as no bound wraps past either end of the 32-bit range.
void prMultipleRange::IncAll(long delta) {
  prListIteratorLargeRange it(*this);
  while (it.Next()) {
    it->Min() = static_cast<std::uint32_t>(it->Min() + delta);
    it->Max() = static_cast<std::uint32_t>(it->Max() + delta);
  }
}

// Walks the ranges, with before counting the numbers already passed. For "1-3,5,9-12" and n = 4,
// the first two ranges bring before to 4, and the third yields 9 + 0 = 9. A set holding 4294967295
// can return that value as a real entry, so compare n with Sum() to tell it from kNoEntry.
std::uint32_t prMultipleRange::GetEntry(unsigned long n) {
  TidyUp();
  unsigned long before = 0;
  prListIteratorLargeRange it(*this);
  while (it.Next()) {
    unsigned long size = static_cast<unsigned long>(it->Max() - it->Min()) + 1;
    if (n < before + size) return static_cast<std::uint32_t>(it->Min() + (n - before));
    before += size;
  }
  return kNoEntry;
}
