// www_IndexTerms.h: the small text rules of index browsing.
#pragma once

#include "prim/prString.h"

// Every blank (" " only) between the first and the last non-blank character
// becomes "-"; blanks before and after them stay. An empty or all-blank
// text is unchanged. ('new  york ' gives 'new--york '.)
void www_HyphenateTerm(prString& term);

// A text whose last character is "-" loses that one character.
void www_DropTrailingDash(prString& term);

// The first word of a text: white space at the start skipped, the word
// ending at the next white space.
prString www_FirstWord(const char* text);
