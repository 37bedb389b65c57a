// Text.h: how the engine cuts field text into index words.
// A word is a run of ASCII letters and digits and of non-ASCII UTF-8
// letters; Latin-1 punctuation and the general punctuation block separate
// words. Words are folded to lower case and lose Latin-1 diacritics, which
// is what the full-text index's own tokenizer does with the same text, so a
// word browsed in the index finds the records it came from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qdb {

struct Token {
  std::size_t start = 0;   // byte offset of the word in the text
  std::size_t length = 0;  // bytes of the word in the text
  std::string folded;      // lower case, diacritics removed
};

// Calls `visit` for every word of `text`, in order. Escape pairs (ESC and one
// code byte) separate words and are never part of one.
void ForEachWord(std::string_view text, const std::function<void(const Token&)>& visit);

// The folded form of a single word (as ForEachWord would give it).
std::string FoldWord(std::string_view word);

// A heading's index key: its words folded and joined by single blanks.
std::string HeadingKey(std::string_view text);

// Text with control bytes other than LF and TAB replaced by blanks and
// surrounding white space removed; used for every value that is stored.
std::string CleanValue(std::string_view text);

}  // namespace qdb
