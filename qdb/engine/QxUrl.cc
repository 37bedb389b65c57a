// QxUrl.cc: QX URL encoding and decoding.
#include "qdb/engine/QxUrl.h"

#include <cctype>

namespace qdb {

// Turns QX URL text into a list of coded parts and back. Decode scans the text left to right and
// appends one part per code and closing parenthesis, while Encode walks the same list and escapes
// each body so that Decode reads it back unchanged. Has and Body search the list from the front,
// so the first of several equal codes wins, and Split cuts it after "," parts.
std::string EscapeQxBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Status QxUrl::Decode(std::string_view text, QxUrl* out) {
  out->parts_.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    char code = text[i];
    if (!std::isalpha(static_cast<unsigned char>(code)) && code != ',') {
      return Status::Invalid("QX URL: part code expected at offset " + std::to_string(i));
    }
    if (i + 1 >= text.size() || text[i + 1] != '(') {
      return Status::Invalid("QX URL: \"(\" expected at offset " + std::to_string(i + 1));
    }
    std::size_t j = i + 2;
    int depth = 0;
    std::string body;
    bool closed = false;
    for (; j < text.size(); ++j) {
      char c = text[j];
      // The byte after a backslash is taken literally and leaves `depth` alone. A backslash as the
      // very last byte is kept as text, but the part then ends unclosed and fails.
      if (c == '\\' && j + 1 < text.size()) {
        body.push_back(text[++j]);
        continue;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // F(a(b)c) gives the body a(b)c: the inner pair moves `depth` to 1 and back, and the ")"
        // met at 0 closes the part.
        if (depth == 0) {
          closed = true;
          break;
        }
        --depth;
      }
      body.push_back(c);
    }
    if (!closed)
      return Status::Invalid("QX URL: part at offset " + std::to_string(i) + " is not closed");
    out->parts_.push_back({code, std::move(body)});
    i = j + 1;
  }
  return Status::Ok();
}

std::string QxUrl::Encode() const {
  std::string out;
  for (const QxPart& p : parts_) {
    out.push_back(p.code);
    out.push_back('(');
    out += EscapeQxBody(p.body);
    out.push_back(')');
  }
  return out;
}

bool QxUrl::Has(char code) const {
  for (const QxPart& p : parts_) {
    if (p.code == code) return true;
  }
  return false;
}

std::string QxUrl::Body(char code) const {
  for (const QxPart& p : parts_) {
    if (p.code == code) return p.body;
  }
  return {};
}

std::vector<QxUrl> QxUrl::Split() const {
  std::vector<QxUrl> out;
  QxUrl current;
  for (const QxPart& p : parts_) {
    current.parts_.push_back(p);
    // The "," part stays as the last part of the URL it ends, so a trailing one adds no empty URL.
    if (p.code == ',') {
      out.push_back(std::move(current));
      current = QxUrl();
    }
  }
  if (!current.parts_.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace qdb
