// www_TermText.h: the texts of thesaurus lookups: the massaged form a term
// is looked up in, its search form, and the choice of a start word.
#pragma once

#include <string>

namespace term_text {

// The lookup form of a chosen text: the blanks, "(", ":", ";", apostrophes
// and ")" trimmed from both ends; the remaining blanks, "(", ":", ";" and ")"
// made "-"; every "," and apostrophe deleted; "--" reduced to "-"; and a
// "-" appended when there is none.
std::string Massage(const std::string& text);

// The term as a search: its words normalised (core_NormalizeTerm), a "-"
// appended when there is none, in apostrophes.
std::string SearchForm(const std::string& term);

// The word a permuted list starts at: the first word of at least four
// characters, else the longest (the first of equal ones); "" for none.
std::string StartWord(const std::string& text);

}  // namespace term_text
