// The command answer's head and the checks of header values.
#include <gtest/gtest.h>

#include <string>

#include "user/session/www_AnswerHead.h"

namespace {

// Drives www_AnswerHead from two sides: a table runs three static checks over the same strings,
// and one head object is then changed step by step, with its full text compared after accepted
// values, after refused ones and after Clear. The second test depends on its order, since each
// expected text rests on the calls before it.
TEST(AnswerHead, ChecksEveryValueAgainstItsPattern) {
  const struct {
    const char* text;
    bool token, mediaType, headerText;
  } kCases[] = {
      {"download.txt", true, false, true},
      {"ISO-8859-2", true, false, true},
      {"text/html", false, true, true},
      {"text/html; charset=UTF-8", false, true, true},
      {"text/html ;charset=UTF-8;a=b", false, true, true},
      {"text/html\nSet-Cookie: a=b", false, false, false},
      {"x\r\nSet-Cookie: a=b", false, false, false},
      {"a b", false, false, true},
      {"text/", false, false, true},
      {"/html", false, false, true},
      {"text/html; charset", false, false, true},
      {"text/html; charset=\"x\"", false, false, true},
      {"bell\a", false, false, false},
      {"caf\xc3\xa9", false, false, false},
      {" lead", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.token, www_AnswerHead::IsToken(c.text)) << c.text;
    EXPECT_EQ(c.mediaType, www_AnswerHead::IsMediaType(c.text)) << c.text;
    EXPECT_EQ(c.headerText, www_AnswerHead::IsHeaderText(c.text)) << c.text;
  }
}

TEST(AnswerHead, ContentTypeComesFirstAndNamesAppearOnce) {
  www_AnswerHead head;
  EXPECT_EQ("Content-type: text/plain\n\n", head.Text());
  EXPECT_TRUE(head.Set("X-Note", "one"));
  EXPECT_TRUE(head.Set("content-TYPE", "application/xml"));
  EXPECT_TRUE(head.Set("x-note", "two"));
  // A repeated name, compared without regard to case, replaces the value but keeps the first
  // spelling: "x-note" changed what "X-Note" held, and "content-TYPE" replaced the default
  // text/plain. The empty line after the last entry ends the head.
  EXPECT_EQ("Content-type: application/xml\nX-Note: two\n\n", head.Text());
  // Refusals change nothing.
  EXPECT_FALSE(head.Set("Content-type", "text/html\n\n<script>"));
  EXPECT_FALSE(head.Set("Set-Cookie:", "a=b"));
  EXPECT_FALSE(head.Set("X-Note", "a\nSet-Cookie: a=b"));
  EXPECT_FALSE(head.Set("", "x"));
  EXPECT_EQ("Content-type: application/xml\nX-Note: two\n\n", head.Text());
  head.Clear();
  EXPECT_EQ("Content-type: text/plain\n\n", head.Text());
}

}  // namespace
