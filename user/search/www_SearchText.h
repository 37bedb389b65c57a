// www_SearchText.h: the texts around a search: decoding a typed search, the
// marked error span, and the variables that report a search's outcome.
#pragma once

#include <string>

class www_Session;

namespace search_text {

// A search text as typed, with the search escapes resolved
// (www_Variables::DecodeSearchText).
std::string Decoded(const char* text);

// The text HTML-escaped, with the bytes from `start` for `length` set in
// "<B>" ... "</B>". Start and length are clamped to the text; a span at the
// end of the text (length 0 there) marks nothing but still shows "<B></B>"
// where the text ends.
std::string MarkSpan(const std::string& text, unsigned long start, unsigned long length);

// A typed text beginning "(" + operator word + blank with the operator put
// in front: "(OR a) b" becomes "OR (a) b".
std::string MoveLeadingOperator(const std::string& text);

// The outcome of running the current search.
struct Report {
  unsigned long count = 0;
  bool good = false;
  std::string message;  // the parse error, empty without one
  std::string raw;      // the search text (or why its field is wrong)
  std::string html;     // the search text, escaped, the error span marked
};
// Stores "qx.search.good", "qx.search.counts.p",
// "qx.search.invalid_message.p", ".raw_text" and ".html_text".
void Store(www_Session* session, const Report& report);

}  // namespace search_text
