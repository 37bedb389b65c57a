// www_HtmlText.cc: escaping text for a page.
#include "user/macro/www_HtmlText.h"

#include <string>

// Escapes page text byte by byte. Only input bytes are tested, not what was already written, so a
// reference is not escaped twice in one pass, but escaping finished text again turns "&amp;" into
// "&amp;amp;".
void www_AppendHtmlChar(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
  }
}

prString www_EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) www_AppendHtmlChar(out, c);
  return prString(out.data(), static_cast<unsigned>(out.size()));
}
