// www_IndexTerms.cc: the small text rules of index browsing.
#include "user/index/www_IndexTerms.h"

#include <cctype>
#include <cstring>

// Normalizes index terms for browsing, changing a string in place or returning its first word, and
// leaves empty or all-blank input without an error.
void www_HyphenateTerm(prString& term) {
  unsigned n = term.GetSize();
  const char* text = term;
  unsigned first = 0;
  while (first < n && text[first] == ' ') ++first;
  if (first == n) return;
  unsigned last = n - 1;
  while (text[last] == ' ') --last;
  // Text without an inner blank returns here, before the writable pointer is requested.
  if (std::memchr(text + first, ' ', last - first + 1) == nullptr) return;
  char* p = term.GetPtr();
  for (unsigned i = first; i <= last; ++i) {
    if (p[i] == ' ') p[i] = '-';
  }
}

void www_DropTrailingDash(prString& term) {
  unsigned n = term.GetSize();
  if (n > 0 && static_cast<const char*>(term)[n - 1] == '-') term.Del(n - 1, 1);
}

prString www_FirstWord(const char* text) {
  if (!text) return prString();
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  // The word's start is now fixed; reaching the end of the text at once gives an empty word.
  const char* end = text;
  while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  return prString(text, static_cast<unsigned>(end - text));
}
