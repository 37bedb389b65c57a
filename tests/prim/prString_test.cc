// Tests of prString and prReferenceBuffer: storage, growth, copy on write,
// editing, comparison and search.
#include "prim/prString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts a string class with shared storage through its edits on two levels: first as the value a
// caller handles, then as the counted buffer underneath. A string shares its buffer when copied
// and has to leave that buffer before it writes, so the tests pair the resulting text with the
// address or reference count that shows who still holds what. An edit made on the buffer itself
// returns the buffer to use from then on, which is another object when the old one was shared.
// Tables of input and wanted result carry much of the detail.
std::string Text(const prString& s) {
  return std::string(static_cast<const char*>(s), s.GetSize());
}

bool Shares(const prString& a, const prString& b) {
  return static_cast<const char*>(a) == static_cast<const char*>(b);
}

TEST(prString, EmptyStringIsAValidEmptyText) {
  const prString kEmpties[] = {prString(), prString(nullptr), prString("", 0), prString("abc", 0),
                               prNullString};
  for (const prString& s : kEmpties) {
    EXPECT_EQ(0u, s.GetSize());
    ASSERT_NE(nullptr, static_cast<const char*>(s));
    EXPECT_STREQ("", s);
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s < "a");
    EXPECT_EQ(0, s.Compare("", prString::kWholeText, true));
    EXPECT_EQ(-1, s.Compare("x", prString::kWholeText, true));
  }
}

TEST(prString, ConstructorsGiveTheirTexts) {
  const struct {
    prString made;
    const char* want;
    unsigned size;
  } kCases[] = {
      {prString("hello"), "hello", 5},
      {prString("hello", 3), "hel", 3},
      {prString(std::string("a\0b", 3).c_str(), 3), "a", 3},
      {prString('x', 4), "xxxx", 4},
      {prString(0ul), "0", 1},
      {prString(4294967295ul), "4294967295", 10},
      {prString(18446744073709551615ul), "18446744073709551615", 20},
  };
  for (const auto& c : kCases) {
    // STREQ stops at the first NUL, so the text made from a, NUL, b is compared as "a" alone; the
    // size of 3 on the next line shows that the other two bytes were kept.
    EXPECT_STREQ(c.want, c.made) << c.want;
    EXPECT_EQ(c.size, c.made.GetSize()) << c.want;
  }
}

TEST(prString, AppendingByteByByteFollowsTheGrowthPolicy) {
  prString s;
  unsigned capacity = 0;
  std::string seen;
  for (unsigned i = 0; i < 30000; ++i) {
    s += static_cast<char>('a' + i % 26);
    ASSERT_EQ(i + 1, s.GetSize());
    ASSERT_EQ('\0', static_cast<const char*>(s)[i + 1]) << "unterminated at " << i;
    // A growth comes when the new length equals the old capacity, because the terminator then has
    // no place. Length 80 in 80 bytes gives 3*80+1 = 241, length 241 gives 724, and 19561, being
    // over 8192, gives 19561+8192 = 27753.
    if (s.GetCapacity() != capacity) {
      capacity = s.GetCapacity();
      seen += std::to_string(capacity) + " ";
    }
  }
  // Inline 80 bytes; then a text of n bytes that no longer fits gets 3n+1
  // (n <= 8192) or n+8192. The single-byte fast path needs length + 2 < capacity.
  EXPECT_EQ("80 241 724 2173 6520 19561 27753 35945 ", seen);
  std::string want;
  for (unsigned i = 0; i < 30000; ++i) want += static_cast<char>('a' + i % 26);
  EXPECT_EQ(want, Text(s));
}

TEST(prString, GrowthCapacityTable) {
  const struct {
    // 8192 and 8193 sit on either side of the change of rule: 3*8192+1 = 24577, but 8193+8192 =
    // 16385, so the larger request gets the smaller block.
    unsigned n, capacity;
  } kCases[] = {{80, 241}, {8192, 24577}, {8193, 16385}, {100000, 108192}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.capacity, prReferenceBuffer::GrowthCapacity(c.n)) << c.n;
  }
}

TEST(prString, CopiesShareUntilOneChanges) {
  prString a("shared text that is long enough to leave the inline area of a buffer!!");
  prString b(a);
  prString c;
  c = a;
  EXPECT_TRUE(Shares(a, b));
  EXPECT_TRUE(Shares(a, c));

  // Each writer gets a private copy; the others keep the old text.
  const struct {
    const char* label;
    void (*change)(prString&);
    const char* want;
  } kWrites[] = {
      {"GetPtr", [](prString& s) { s.GetPtr()[0] = 'S'; }, "Shared"},
      {"operator[]", [](prString& s) { s[1] = 'H'; }, "sHared"},
      {"UpperCase", [](prString& s) { s.UpperCase(); }, "SHARED"},
      {"Append", [](prString& s) { s += "!"; }, "shared"},
      {"Del", [](prString& s) { s.Del(0, 1); }, "hared "},
      {"SetSize", [](prString& s) { s.SetSize(6); }, "shared"},
      {"ReSize", [](prString& s) { s.ReSize(3); }, "sha"},
      {"Replace", [](prString& s) { s = "other"; }, "other"},
      {"Ins", [](prString& s) { s.Ins(prString(">"), 0); }, ">share"},
  };
  for (const auto& w : kWrites) {
    prString writer(a);
    w.change(writer);
    // The wanted text is only a prefix: the comparison stops after its length, so "SHARED" is held
    // against the first six characters of the whole changed line.
    EXPECT_EQ(0, std::strncmp(w.want, writer, std::strlen(w.want))) << w.label;
    EXPECT_EQ(0, std::strncmp("shared text", a, 11)) << w.label;
    EXPECT_TRUE(Shares(a, b)) << w.label;
  }
}

TEST(prString, SelfAssignmentAndSelfAppend) {
  prString a("abc");
  const char* before = a;
  prString& self = a;
  a = self;
  EXPECT_EQ(before, static_cast<const char*>(a));
  EXPECT_STREQ("abc", a);
  // Copied in place, the first byte appended overwrites the terminator that ends the source, so
  // the length has to be fixed before the copy starts.
  a += self;
  EXPECT_STREQ("abcabc", a);
  prString long_text('z', 500);
  long_text += long_text;  // the source moves when the block grows
  EXPECT_EQ(std::string(1000, 'z'), Text(long_text));
  prString empty;
  empty += empty;
  EXPECT_EQ(0u, empty.GetSize());
}

TEST(prString, AppendingToAnEmptyStringShares) {
  prString other("text");
  prString s;
  // With nothing to keep, the append takes a reference to the other buffer instead of copying its
  // text.
  s += other;
  EXPECT_TRUE(Shares(s, other));
  prString t;
  t.Ins(other, 7);
  EXPECT_TRUE(Shares(t, other));
  s += "!";
  EXPECT_STREQ("text!", s);
  EXPECT_STREQ("text", other);
}

TEST(prString, AssignmentForms) {
  prString s("start");
  s = 'c';
  EXPECT_STREQ("c", s);
  s = 12345ul;
  EXPECT_STREQ("12345", s);
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(0u, s.GetSize());
  s.Replace("abcdef", 3, false);
  EXPECT_STREQ("abc", s);
  s.Replace('q');
  EXPECT_STREQ("q", s);
}

TEST(prString, BorrowedTextIsNeverWritten) {
  static const char kLent[] = "borrowed text";
  prString s;
  // Passing true makes the string point at the caller's bytes: nothing is copied, and the caller
  // must keep them alive.
  s.Replace(kLent, prString::kWholeText, true);
  EXPECT_EQ(kLent, static_cast<const char*>(s));
  // Capacity 0 says that none of these bytes may be written in place, so an edit has to move the
  // text to storage of its own first.
  EXPECT_EQ(0u, s.GetCapacity());
  s.UpperCase();
  EXPECT_STREQ("BORROWED TEXT", s);
  EXPECT_STREQ("borrowed text", kLent);

  const struct {
    const char* label;
    void (*change)(prString&);
    const char* want;
  } kCases[] = {
      {"append", [](prString& p) { p += "!"; }, "borrowed text!"},
      {"delete", [](prString& p) { p.Del(0, 9); }, "text"},
      {"resize", [](prString& p) { p.ReSize(8); }, "borrowed"},
      {"setsize", [](prString& p) { p.SetSize(3); }, "bor"},
      {"index", [](prString& p) { p[0] = 'B'; }, "Borrowed text"},
  };
  for (const auto& c : kCases) {
    prString p;
    p.Replace(kLent, prString::kWholeText, true);
    c.change(p);
    EXPECT_STREQ(c.want, p) << c.label;
    EXPECT_STREQ("borrowed text", kLent) << c.label;
  }
}

TEST(prString, AppendForms) {
  prString s("n=");
  s += 42ul;
  s += ',';
  s += static_cast<const char*>(nullptr);
  s += prString("x");
  s.Append("yz!", 2);
  EXPECT_STREQ("n=42,xyz", s);
  EXPECT_STREQ("ab", prString("a") + prString("b"));
  EXPECT_STREQ("ab", prString("a") + "b");
  EXPECT_STREQ("ab", prString("a") + 'b');
  EXPECT_STREQ("a7", prString("a") + 7ul);
}

TEST(prString, InsAndDelClampPositions) {
  const struct {
    const char* text;
    unsigned pos;
    const char* piece;
    const char* want;
  } kIns[] = {
      {"abc", 0, "X", "Xabc"},  {"abc", 1, "XY", "aXYbc"}, {"abc", 3, "X", "abcX"},
      {"abc", 99, "X", "abcX"}, {"abc", 1, "", "abc"},
  };
  for (const auto& c : kIns) {
    prString s(c.text);
    s.Ins(prString(c.piece), c.pos);
    EXPECT_STREQ(c.want, s) << c.text << " @" << c.pos;
  }
  const struct {
    const char* text;
    // A start past the end removes nothing, and a count is cut to the bytes that remain: 99 from
    // position 4 of "abcdef" takes just "ef", and the largest unsigned count from 0 empties the
    // text.
    unsigned pos, count;
    const char* want;
  } kDel[] = {
      {"abcdef", 0, 2, "cdef"},       {"abcdef", 2, 2, "abef"},    {"abcdef", 4, 2, "abcd"},
      {"abcdef", 4, 99, "abcd"},      {"abcdef", 99, 1, "abcdef"}, {"abcdef", 0, 0, "abcdef"},
      {"abcdef", 0, 0xFFFFFFFFu, ""},
  };
  for (const auto& c : kDel) {
    prString s(c.text);
    s.Del(c.pos, c.count);
    EXPECT_STREQ(c.want, s) << c.text << " " << c.pos << "+" << c.count;
    EXPECT_EQ(std::strlen(c.want), s.GetSize());
  }
  prString self("abc");
  // Making room moves "bc" three places up inside the very text that is being inserted, so the
  // source must not be read after the move. The result is "a", then "abc", then "bc".
  self.Ins(self, 1);
  EXPECT_STREQ("aabcbc", self);
}

TEST(prString, IndexingAtOrBeyondTheLengthAppendsASpace) {
  prString s("ab");
  EXPECT_EQ('b', s[1]);
  // Reading through the non-const operator is enough to change the text: at index 2, the length, a
  // space is appended and a reference to it returned. The macro evaluates its argument once, so
  // the text grows by one.
  EXPECT_EQ(' ', s[2]);
  EXPECT_STREQ("ab ", s);
  EXPECT_EQ(' ', s[50]);  // clamped: one more space, no write beyond the text
  EXPECT_STREQ("ab  ", s);
  prString empty;
  empty[0] = 'x';
  EXPECT_STREQ("x", empty);
}

TEST(prString, CaseConversion) {
  // In ASCII the characters _, [ and ] lie between Z and a, so a range test that is a little too
  // wide would change them.
  prString s("MiXeD 123 _[]");
  s.UpperCase();
  EXPECT_STREQ("MIXED 123 _[]", s);
  s.LowerCase();
  EXPECT_STREQ("mixed 123 _[]", s);
}

TEST(prString, SetSizeAndReSizeAfterRawWrites) {
  prString s;
  s.SetSize(200);
  // SetSize asks for exactly the text and its terminator, 200+1; the growth policy would have
  // given 601.
  EXPECT_EQ(201u, s.GetCapacity());
  // Writing through the pointer leaves the stored length as it was, so the ReSize below has to
  // measure the text up to its NUL, which gives 27.
  std::strcpy(s.GetPtr(), "written through the pointer");
  s.ReSize(prString::kWholeText);
  EXPECT_STREQ("written through the pointer", s);
  EXPECT_EQ(27u, s.GetSize());
  s.ReSize(7);
  EXPECT_STREQ("written", s);
  s.SetSize(3);
  EXPECT_STREQ("wri", s);
  EXPECT_EQ(4u, s.GetCapacity());
  s.ReSize(500);  // grows: the length is set, the text stays terminated
  EXPECT_EQ(500u, s.GetSize());
  EXPECT_EQ('\0', static_cast<const char*>(s)[500]);
  prString none;
  // On a string that is still empty ReSize makes room and keeps the length at 0, unlike the ReSize
  // to 500 above, which started from a text.
  none.ReSize(10);
  EXPECT_EQ(0u, none.GetSize());
  EXPECT_NE(0u, none.GetCapacity());
}

TEST(prString, CompareTable) {
  const struct {
    const char* a;
    const char* b;
    bool exact;
    int sign;
  } kCases[] = {
      {"abc", "ABD", false, -1},
      {"abc", "ab", true, 1},
      {"ab", "abc", true, -1},
      {"abc", "abc", true, 0},
      {"abc", "ABC", false, 0},
      {"abc", "ABC", true, 1},
      {"", "", true, 0},
      {"", "a", true, -1},
      {"a", "", true, 1},
      // Case-blind comparison lower-cases: '_' sorts before 'a' but after 'A'.
      {"_", "A", false, -1},
      {"_", "A", true, 1},
  };
  for (const auto& c : kCases) {
    prString a(c.a);
    int r = a.Compare(c.b, prString::kWholeText, c.exact);
    int sign = (r > 0) - (r < 0);
    EXPECT_EQ(c.sign, sign) << c.a << " vs " << c.b << " exact " << c.exact;
    EXPECT_EQ(c.sign,
              (a.Compare(prString(c.b), c.exact) > 0) - (a.Compare(prString(c.b), c.exact) < 0));
  }
  // Bytes after a NUL take part when lengths are given.
  prString nul(std::string("a\0b", 3).c_str(), 3);
  // The first difference is at index 2, b against a; a comparison that ended at the NUL would
  // return 0.
  EXPECT_GT(nul.Compare("a\0a", 3, true), 0);
}

TEST(prString, RelationalOperatorsAreExact) {
  prString a("abc"), b("abd"), upper("ABC");
  EXPECT_TRUE(a == prString("abc"));
  EXPECT_TRUE(a != upper);
  EXPECT_TRUE(a < b && b > a && a <= b && b >= a && a <= a && a >= a);
  EXPECT_TRUE(a == "abc" && "abc" == a && a != "ab" && "ab" != a);
  EXPECT_TRUE(a < "abd" && "abd" > a && a > "ab" && "ab" < a);
  EXPECT_TRUE(a <= "abc" && "abc" <= a && a >= "abc" && "abc" >= a);
  EXPECT_FALSE(upper == "abc");
}

TEST(prString, IndexTable) {
  const struct {
    const char* text;
    const char* pattern;
    // The search begins here, yet the result counts from the start of the text: "bc" from 2 in
    // "abcabc" skips the match at 1 and gives 4.
    unsigned from;
    bool exact;
    std::uint32_t want;
  } kCases[] = {
      {"abc", "B", 0, false, 1},
      {"abc", "B", 0, true, prString::kNotFound},
      {"abc", "b", 4, false, prString::kNotFound},
      {"abc", "b", 3, true, prString::kNotFound},
      {"abc", "", 0, true, prString::kNotFound},
      {"", "a", 0, true, prString::kNotFound},
      {"abcabc", "bc", 2, true, 4},
      {"abcabc", "BC", 2, false, 4},
      {"abcabc", "abc", 0, true, 0},
      {"xxABCD", "abcd", 0, false, 2},
      {"abc", "abcd", 0, false, prString::kNotFound},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, prString(c.text).Index(prString(c.pattern), c.from, c.exact))
        << c.text << " / " << c.pattern << " from " << c.from;
  }
}

TEST(prReferenceBuffer, FreshBufferAndCounts) {
  prReferenceBuffer b;
  // The count covers holders beyond the first: 0 means a single holder, for whom the buffer can
  // change in place, and 1 or more means shared.
  EXPECT_EQ(0, b.GetReferenceCount());
  EXPECT_EQ(80u, b.GetCapacity());
  EXPECT_EQ(0u, b.GetSize());
  EXPECT_STREQ("", b.GetPtr());
  b.UpdateReferenceCount(2);
  EXPECT_EQ(2, b.GetReferenceCount());
  prReferenceBuffer* copy = b.Append("x", 1);  // shared: a private copy
  EXPECT_NE(&b, copy);
  // The change takes one holder away from the original, which goes from 2 to 1, and the copy
  // starts at 0.
  EXPECT_EQ(1, b.GetReferenceCount());
  EXPECT_EQ(0, copy->GetReferenceCount());
  EXPECT_STREQ("x", copy->GetPtr());
  EXPECT_STREQ("", b.GetPtr());
  delete copy;
}

TEST(prReferenceBuffer, EveryChangeToASharedBufferMakesAPrivateCopy) {
  const struct {
    const char* label;
    prReferenceBuffer* (*change)(prReferenceBuffer&);
    const char* want;
  } kCases[] = {
      {"append char", [](prReferenceBuffer& b) { return b.Append('!'); }, "shared!"},
      {"append", [](prReferenceBuffer& b) { return b.Append("++", 2); }, "shared++"},
      {"replace char", [](prReferenceBuffer& b) { return b.Replace('r'); }, "r"},
      {"replace",
       [](prReferenceBuffer& b) { return b.Replace("new", prReferenceBuffer::kWholeText); }, "new"},
      {"delete", [](prReferenceBuffer& b) { return b.Delete(1, 2); }, "sred"},
      {"setsize", [](prReferenceBuffer& b) { return b.SetSize(2); }, "sh"},
      {"resize", [](prReferenceBuffer& b) { return b.ReSize(4); }, "shar"},
  };
  for (const auto& c : kCases) {
    prReferenceBuffer b("shared", prReferenceBuffer::kWholeText);
    b.UpdateReferenceCount(1);
    prReferenceBuffer* result = c.change(b);
    // Fatal, because with the result equal to &b the delete below would free an object on the
    // stack.
    ASSERT_NE(&b, result) << c.label;
    EXPECT_STREQ(c.want, result->GetPtr()) << c.label;
    EXPECT_EQ(0, result->GetReferenceCount()) << c.label;
    EXPECT_STREQ("shared", b.GetPtr()) << c.label;
    EXPECT_EQ(0, b.GetReferenceCount()) << c.label;
    delete result;
  }
}

TEST(prReferenceBuffer, NullSourceReservesRoom) {
  prReferenceBuffer b("ab", 2);
  // A null source copies nothing and only makes room for 500 more bytes: 2 + 500 + 1 for the
  // terminator gives the 503 checked below.
  prReferenceBuffer* same = b.Append(nullptr, 500);
  EXPECT_EQ(&b, same);
  EXPECT_STREQ("ab", b.GetPtr());
  EXPECT_GE(b.GetCapacity(), 503u);
  b.Replace(nullptr, 2000);
  EXPECT_EQ(0u, b.GetSize());
  EXPECT_GE(b.GetCapacity(), 2001u);
}

TEST(prReferenceBuffer, AdoptsAMallocBlock) {
  char* block = static_cast<char*>(std::malloc(32));
  std::strcpy(block, "adopted");
  // The length is measured up to the NUL, which gives 7, while the capacity of 32 must be stated,
  // as a bare pointer does not tell the size of its block.
  prReferenceBuffer* b = new prReferenceBuffer(block, prReferenceBuffer::kWholeText, false, 32);
  EXPECT_EQ(block, b->GetPtr());
  EXPECT_EQ(7u, b->GetSize());
  EXPECT_EQ(32u, b->GetCapacity());
  delete b;  // frees the block (checked by the leak detector)
}

TEST(prReferenceBuffer, DeepCopyAndAssignment) {
  // 300 characters do not fit the 80 inline bytes, so a deep copy needs a second block. The
  // temporary string dies at the end of the statement, so the constructor has to copy from it.
  prReferenceBuffer a(std::string(300, 'q').c_str(), prReferenceBuffer::kWholeText);
  prReferenceBuffer b(a);
  EXPECT_NE(a.GetPtr(), b.GetPtr());
  EXPECT_EQ(300u, b.GetSize());
  prReferenceBuffer c("short", 5);
  c = a;
  EXPECT_EQ(std::string(300, 'q'), c.GetPtr());
  prReferenceBuffer& same = c;
  c = same;
  EXPECT_EQ(300u, c.GetSize());
}

}  // namespace
