// Date and text utility macros.
#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_DateText.h"

namespace {

// Checks the date and text macros by running single calls through Run, which wraps a call in macro
// marks and expands it, and comparing the text returned. Most tests are tables of call and result,
// with session variables set beforehand where a macro reads them. SplitDateTime is called
// directly, without a macro.
class TextMacros : public MacroFixture {
 protected:
  std::string Run(const std::string& call) { return Expand("[QX_MACRO]" + call + "[/QX_MACRO]"); }
};

TEST_F(TextMacros, ConversionsTable) {
  Set("name", "O'Brien");
  // A block can carry quotes and "&" that would end a quoted value. QX.URLENCODE keeps the first
  // "=" as separator and encodes later ones. QX.QUOTE drops the apostrophe inside the value. A
  // length of zero or less means no cut.
  const struct {
    const char* call;
    const char* out;
  } kCases[] = {
      {"QX.HTMLESCAPE RAWTEXT=[QX_BLOCK]<a href=\"x\">&amp;</a>[/QX_BLOCK]",
       "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt;"},
      {"QX.HTMLESCAPE RAWTEXT=\"a&b\"", "a"},  // a quoted value ends at "&"
      {"QX.URLDECODE ENCODEDTEXT=\"a%20b+c%41\"", "a b+cA"},
      {"QX.URLENCODE VALUE=\"a b=c=d\"", "a%20b=c%3Dd"},
      {"QX.QUOTE macro=name", "'OBrien'"},
      {"QX.QUOTE macro=\"\"", ""},
      {"QX.TRUNCATE LEN=\"3\" TEXT=\"abcdef\"", "abc"},
      {"QX.TRUNCATE LEN=\"0\" TEXT=\"abcdef\"", "abcdef"},
      {"QX.TRUNCATE LEN=\"-2\" TEXT=\"abcdef\"", "abcdef"},
      {"QX.TRUNCATE LEN=\"6\" TEXT=\"abcdef\"", "abcdef"},
      {"QX.NATIVENEWLINE", "\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, Run(c.call)) << c.call;
  // Only the exact spelling "IE5" gives the bare "\n"; the lower-case value gets the default
  // "\r\n".
  Set("qx.browser.p", "IE5");
  EXPECT_EQ("\n", Run("QX.NATIVENEWLINE"));
  Set("qx.browser.p", "ie5");
  EXPECT_EQ("\r\n", Run("QX.NATIVENEWLINE"));
}

TEST_F(TextMacros, NormalizeIssnKeepsEightOrTenCharacters) {
  // Hyphens and leading words are skipped. Eight characters give an ISSN with its hyphen put back,
  // ten an ISBN without hyphens. An upper-case X is accepted as the last character, but not in the
  // middle.
  const struct {
    const char* issn;
    const char* out;
    const char* stored;
  } kCases[] = {
      {"0028-0836", "0028-0836", "issn"},
      {"ISSN 1234567X", "1234-567X", "issn"},
      {"0-306-40615-2", "0306406152", "isbn"},
      {"12345", "", ""},
      {"12X45678", "", ""},
      {"1234567x", "", ""},
      {"1234 5678", "", ""},
      {"none", "", ""},
  };
  for (const auto& c : kCases) {
    // Without this, the target stored by one row would still be there for a later row that expects
    // none.
    session_.SetConfig(nullptr, false);
    EXPECT_EQ(c.out, Run(std::string("QX.NORMALIZE.ISSN ISSN=\"") + c.issn +
                         "\" SEARCH=\"target\" ISSN_SEARCH=\"issn\" ISBN_SEARCH=\"isbn\""))
        << c.issn;
    // SEARCH names the variable to fill, and it receives the ISSN_SEARCH or ISBN_SEARCH value that
    // fits the number; a rejected number leaves it empty.
    EXPECT_EQ(c.stored, Var("target")) << c.issn;
  }
}

TEST_F(TextMacros, SplitDateTimeReadsCtimeText) {
  const struct {
    const char* text;
    const char* month;
    const char* day;
    const char* year;
  } kCases[] = {
      {"Fri Dec 17 10:00:00 1999", "Dec", "17", "1999"},
      {"Thu Dec  2 10:00:00 1999", "Dec", "2", "1999"},
      {"", "", "", ""},
  };
  for (const auto& c : kCases) {
    // Starting from "x" shows that an empty text clears all three results instead of leaving them
    // untouched.
    prString m("x"), d("x"), y("x");
    SplitDateTime(m, d, y, c.text);
    EXPECT_EQ(c.month, std::string(m)) << c.text;
    EXPECT_EQ(c.day, std::string(d)) << c.text;
    EXPECT_EQ(c.year, std::string(y)) << c.text;
  }
}

TEST_F(TextMacros, ConvertDateFormats) {
  // Format names are case-sensitive: "us" gives nothing, as does a missing day. Two-digit years
  // are completed, 99 to 1999 and 05 to 2005. DateTime is split for SORTABLE but not used by
  // EUROPE. Without a format the month is cut to three letters, so December 17 gives "Dec17 1999".
  const struct {
    const char* attributes;
    const char* out;
  } kCases[] = {
      {"Month=\"December\" Day=\"17\" Year=\"1999\"", "Dec17 1999"},
      {"DATEFORMAT=\"US\" Month=\"Dec\" Day=\"17\" Year=\"1999\"", "12/17/1999"},
      {"DATEFORMAT=\"US\" Month=\"december\" Day=\"2\" Year=\"1999\"", "1/2/1999"},
      {"DATEFORMAT=\"EUROPE\" Month=\"Dec\" Day=\"17\" Year=\"1999\"", "17/12/1999"},
      {"DATEFORMAT=\"SORTABLE\" Month=\"Dec\" Day=\"17\" Year=\"99\"", "1999/12/17"},
      {"DATEFORMAT=\"SORTABLE\" Month=\"Jan\" Day=\"5\" Year=\"05\"", "2005/1/5"},
      {"DATEFORMAT=\"SORTABLE\" DateTime=\"Thu Dec  2 10:00:00 1999\"", "1999/12/2"},
      {"DATEFORMAT=\"EUROPE\" DateTime=\"Thu Dec  2 10:00:00 1999\"", ""},
      {"DATEFORMAT=\"US\" Month=\"Dec\" Year=\"1999\"", ""},
      {"DATEFORMAT=\"us\" Month=\"Dec\" Day=\"1\" Year=\"1999\"", ""},
      {"DATEFORMAT=\"DATETIME\" Month=\"Dec\" Day=\"17\" Year=\"1999\"",
       "Fri Dec 17 00:00:00 1999"},
      {"DATEFORMAT=\"DATETIME\" Month=\"Xyz\" Day=\"17\" Year=\"1999\"",
       "Thu Dec 17 00:00:00 1998"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.out, Run(std::string("QX.CONVERTDATE ") + c.attributes)) << c.attributes;
}

}  // namespace
