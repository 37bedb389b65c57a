// The text rules of index browsing: hyphenation, the trailing dash, the
// first word.
#include <gtest/gtest.h>

#include <string>

#include "user/index/www_IndexTerms.h"

namespace {

// Checks three text helpers for index terms; two change their prString in place and www_FirstWord
// returns its result.
std::string Text(const prString& s) { return std::string(s, s.GetSize()); }

TEST(IndexTerms, InnerBlanksBecomeDashesAndOuterBlanksStay) {
  // Each inner blank gives a dash of its own, so two blanks become "--". A tab is left as it is.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"new  york ", "new--york "}, {"  a b c  ", "  a-b-c  "}, {"", ""}, {"   ", "   "},
      {"verdi", "verdi"},           {"a\tb c", "a\tb-c"},
  };
  for (const Case& c : cases) {
    prString s(c.in);
    www_HyphenateTerm(s);
    EXPECT_EQ(Text(s), c.out) << "'" << c.in << "'";
  }
}

TEST(IndexTerms, OneTrailingDashGoes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"verdi-", "verdi"}, {"verdi--", "verdi-"}, {"-", ""}, {"", ""}, {"a-b", "a-b"}};
  for (const Case& c : cases) {
    prString s(c.in);
    www_DropTrailingDash(s);
    EXPECT_EQ(Text(s), c.out) << c.in;
  }
}

TEST(IndexTerms, TheFirstWordSkipsLeadingWhiteSpace) {
  EXPECT_EQ(Text(www_FirstWord("  \tverdi giuseppe")), "verdi");
  // A dash does not end a word, though a line break does.
  EXPECT_EQ(Text(www_FirstWord("verdi-giuseppe\n")), "verdi-giuseppe");
  EXPECT_EQ(Text(www_FirstWord(" \n ")), "");
  // A null pointer counts as empty text.
  EXPECT_EQ(Text(www_FirstWord(nullptr)), "");
}

}  // namespace
