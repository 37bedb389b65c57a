// www_TermText.cc: massaged terms, search forms and start words.
#include "user/search/www_TermText.h"

#include <cstring>
#include <vector>

#include "coreapi/core_Text.h"

namespace term_text {

std::string Massage(const std::string& text) {
  // strchr also finds the terminating zero of its list, so a zero byte has to be excluded
  // separately.
  auto trimmed = [](char c) { return std::strchr(" (:;')", c) != nullptr && c != 0; };
  std::size_t from = 0, to = text.size();
  while (from < to && trimmed(text[from])) ++from;
  while (to > from && trimmed(text[to - 1])) --to;
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    char c = text[i];
    if (c == ',' || c == '\'') continue;
    if (c == ' ' || c == '(' || c == ':' || c == ';' || c == ')') c = '-';
    // Dropping a "-" after a "-" collapses runs of mixed separators: "Heart (valve): x" becomes
    // "Heart-valve-x".
    if (c == '-' && !out.empty() && out.back() == '-') continue;
    out.push_back(c);
  }
  // A text with nothing left after trimming ends up as "-", so the result is never empty.
  if (out.find('-') == std::string::npos) out.push_back('-');
  return out;
}

std::string SearchForm(const std::string& term) {
  // The first call, without a buffer, only yields the length; the second fills a buffer one byte
  // larger than that.
  unsigned long length = core_NormalizeTerm(nullptr, 0, term.data(), term.size());
  std::vector<char> buffer(length + 1);
  core_NormalizeTerm(buffer.data(), buffer.size(), term.data(), term.size());
  std::string normal(buffer.data(), length);
  if (normal.find('-') == std::string::npos) normal.push_back('-');
  return "'" + normal + "'";
}

std::string StartWord(const std::string& text) {
  std::string longest;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Trailing blanks give an empty word here, which can never replace the longest one.
    std::string word = text.substr(start, i - start);
    // "of the heart" passes over "of" and "the" and returns "heart"; "of the" falls through to
    // "the".
    if (word.size() >= 4) return word;
    if (word.size() > longest.size()) longest = word;
  }
  return longest;
}

}  // namespace term_text
