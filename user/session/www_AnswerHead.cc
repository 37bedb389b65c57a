// www_AnswerHead.cc: the command answer's head and the header checks.
#include "user/session/www_AnswerHead.h"

#include <strings.h>

#include <cstring>

namespace {

// The ranges are spelled out for ASCII, so the result does not depend on the locale.
bool IsTokenByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so without the first test a NUL byte
  // would pass as a token byte.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool SameName(std::string_view a, std::string_view b) {
  // Views need not be zero-terminated, so the lengths are compared first and then bound the
  // comparison.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Moves past blanks at the start of `text`.
void SkipBlanks(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// Takes the token at the start of `text` off it; empty when there is none.
std::string_view TakeToken(std::string_view& text) {
  // Stops at the first other byte: "text/plain" gives "text" and leaves "/plain" in the caller's
  // view.
  std::size_t n = 0;
  while (n < text.size() && IsTokenByte(text[n])) ++n;
  std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

}  // namespace

bool www_AnswerHead::IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

// Consumes its own copy of the view piece by piece. "text/html; charset=utf-8" passes; a quoted
// value fails because a quote is no token byte, and so does a trailing ";" because a parameter
// must follow it.
bool www_AnswerHead::IsMediaType(std::string_view text) {
  if (TakeToken(text).empty() || text.empty() || text.front() != '/') return false;
  text.remove_prefix(1);
  if (TakeToken(text).empty()) return false;
  for (;;) {
    SkipBlanks(text);
    if (text.empty()) return true;
    if (text.front() != ';') return false;
    text.remove_prefix(1);
    SkipBlanks(text);
    if (TakeToken(text).empty() || text.empty() || text.front() != '=') return false;
    text.remove_prefix(1);
    if (TakeToken(text).empty()) return false;
  }
}

bool www_AnswerHead::IsHeaderText(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed (they are negative, below 0x20) or
    // unsigned (above 0x7e).
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool www_AnswerHead::Set(std::string_view name, std::string_view value) {
  if (!IsToken(name)) return false;
  // The content type has its own field and does not enter extra_, so Text() can put it first.
  if (SameName(name, kContentType)) {
    if (!IsMediaType(value)) return false;
    contentType_.assign(value);
    return true;
  }
  if (!IsHeaderText(value)) return false;
  for (auto& [known, text] : extra_) {
    if (SameName(known, name)) {
      // Replaces just the value; the spelling and position of the first Set() stay.
      text.assign(value);
      return true;
    }
  }
  extra_.emplace_back(std::string(name), std::string(value));
  return true;
}

bool www_AnswerHead::IsStatus(std::string_view status) {
  // Five bytes are the minimum: three digits, a blank and one byte of reason. This also makes the
  // indexing below valid.
  if (status.size() < 5 || status[3] != ' ') return false;
  if (status[0] < '2' || status[0] > '5') return false;
  for (int i = 1; i < 3; ++i) {
    if (status[i] < '0' || status[i] > '9') return false;
  }
  return IsHeaderText(status.substr(4));
}

bool www_AnswerHead::SetStatus(std::string_view status) {
  if (!IsStatus(status)) return false;
  status_.assign(status);
  return true;
}

void www_AnswerHead::Clear() {
  status_.clear();
  // Must match the member's initial value in the class.
  contentType_ = "text/plain";
  extra_.clear();
}

std::string www_AnswerHead::Text() const {
  std::string head;
  // Without a status the head starts directly with the content type.
  if (!status_.empty()) head.append("HTTP/1.0 ").append(status_).append("\n");
  head.append(kContentType).append(": ").append(contentType_).append("\n");
  for (const auto& [name, value] : extra_)
    head.append(name).append(": ").append(value).append("\n");
  head += "\n";
  return head;
}
