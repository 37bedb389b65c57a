// www_SearchText.cc: search-text decoding, the marked error span and the
// outcome variables.
#include "user/search/www_SearchText.h"

#include <algorithm>
#include <cctype>

#include "user/macro/www_HtmlText.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace search_text {
namespace {

std::string Escaped(std::string_view text) {
  // The text is escaped first, then copied by its stored size, so the copy does not stop at a zero
  // byte inside it.
  prString out = www_EscapeHtml(text);
  return std::string(out, out.GetSize());
}

}  // namespace

std::string Decoded(const char* text) {
  // A null text is decoded as an empty one.
  prString out = www_Variables::DecodeSearchText(text ? text : "");
  return std::string(out, out.GetSize());
}

std::string MarkSpan(const std::string& text, unsigned long start, unsigned long length) {
  // The start is clamped first, so the subtraction in the next line cannot wrap below zero. With
  // 10 bytes, start 8 and length 5 give from 8 and count 2.
  std::size_t from = std::min<std::size_t>(start, text.size());
  std::size_t count = std::min<std::size_t>(length, text.size() - from);
  std::string_view t(text);
  // The three pieces are escaped one by one because start and length count bytes of the unescaped
  // text, and so that the tags themselves stay markup.
  return Escaped(t.substr(0, from)) + "<B>" + Escaped(t.substr(from, count)) + "</B>" +
         Escaped(t.substr(from + count));
}

std::string MoveLeadingOperator(const std::string& text) {
  static const char* const kOperators[] = {"AND", "OR", "NOT", "WITH", "NEAR"};
  if (text.empty() || text[0] != '(') return text;
  for (const char* op : kOperators) {
    std::size_t n = std::char_traits<char>::length(op);
    // The size test makes text[n + 1] readable. The blank must follow at once, so "(ORANGE" is not
    // taken for "OR".
    if (text.size() <= n + 1 || text[n + 1] != ' ') continue;
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i)
      same = std::toupper(static_cast<unsigned char>(text[1 + i])) == op[i];
    if (!same) continue;
    // The operator keeps its typed case: in "(or a) b" n is 2, the rest starts at index 4, and the
    // result is "or (a) b".
    return text.substr(1, n) + " (" + text.substr(n + 2);
  }
  return text;
}

void Store(www_Session* session, const Report& report) {
  session->StoreItem("qx.search.good", report.good ? "1" : "");
  session->StoreItem("qx.search.counts.p", std::to_string(report.count));
  session->StoreItem("qx.search.invalid_message.p", report.message);
  session->StoreItem("qx.search.invalid_message.raw_text", report.raw);
  session->StoreItem("qx.search.invalid_message.html_text", report.html);
}

}  // namespace search_text
