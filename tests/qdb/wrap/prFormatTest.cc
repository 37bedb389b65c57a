// The marker formatter: case-blind markers, balanced nested calls, echoing,
// unterminated markers, the comment pass and FindNested.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "coreapi/prFormat.h"
#include "prim/prString.h"

namespace {

// Knows the keys of a table (after trimming blanks); records every raw key.
class TableExpander : public prSymbolExpander {
 public:
  explicit TableExpander(std::map<std::string, std::string> table) : table_(std::move(table)) {}
  const prString& Expand(const char* key) override {
    // Stored before trimming, so that tests can see exactly what the formatter passed.
    raw_.push_back(key);
    std::string k = key;
    k.erase(0, k.find_first_not_of(" \t\r\n"));
    // For a key of blanks alone the line above has already emptied k. Nothing is found here
    // either, npos + 1 wraps round to 0, and erasing from 0 leaves the key empty.
    k.erase(k.find_last_not_of(" \t\r\n") + 1);
    auto it = table_.find(k);
    if (it == table_.end()) {
      // Returns without SetFound(true), which is how the formatter learns that the key is missing.
      // Its echo setting then decides whether the call is copied or dropped.
      value_ = "";
      return value_;
    }
    SetFound(true);
    value_ = it->second.c_str();
    return value_;
  }
  std::vector<std::string> raw_;

 private:
  std::map<std::string, std::string> table_;
  // Expand returns a reference, so the value has to live in the object and not in a local
  // variable. The next call overwrites it.
  prString value_;
};

// Answers every call with its key in braces, so nesting shows in the output.
class EchoKeyExpander : public prSymbolExpander {
 public:
  const prString& Expand(const char* key) override {
    SetFound(true);
    // The key goes out unchanged, with any markers inside it, so the braces show where the
    // formatter saw a call begin and end.
    value_ = (std::string("{") + key + "}").c_str();
    return value_;
  }

 private:
  prString value_;
};

std::string FormatWith(prSymbolExpander& e, const char* text, bool echo = false,
                       const char* start = "[QX_MACRO]", const char* stop = "[/QX_MACRO]",
                       char pre = 0) {
  prFormat f(start, stop, pre, e, echo);
  // Copies the result into a std::string for direct comparison with the expected text.
  return std::string(f.Format(text));
}

TEST(PrFormat, ExpandsCallsWithMarkersInAnyCase) {
  TableExpander e({{"a", "1"}, {"b", "2"}});
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"x[QX_MACRO]a[/QX_MACRO]y", "x1y"},
      {"[qx_macro]a[/qx_macro][Qx_Macro] b [/QX_macro]", "12"},
      {"no calls at all", "no calls at all"},
      {"", ""},
      {"[QX_MACRO]a\n[/QX_MACRO]", "1"},       // stop marker after a line break
      {"[QX_MACRO]unknown[/QX_MACRO]!", "!"},  // missing keys not echoed
      {"[QX_MACRO][/QX_MACRO]", ""},
  };
  for (const auto& k : kCases) EXPECT_EQ(FormatWith(e, k.text), k.want) << k.text;
}

TEST(PrFormat, PassesTheRawCallTextInOrder) {
  TableExpander e(std::map<std::string, std::string>{});
  FormatWith(e, "[QX_MACRO]  one\r\n [/QX_MACRO]-[QX_MACRO]two[/QX_MACRO]");
  EXPECT_EQ(e.raw_, (std::vector<std::string>{"  one\r\n ", "two"}));
}

TEST(PrFormat, ACallEndsAtItsBalancingStopMarker) {
  EchoKeyExpander e;
  // Starts and stops are counted against each other. In the second row the depth rises to 3 and
  // falls to 0 at the third [E], so there is one call, and the inner markers reach the expander as
  // plain key text.
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"[S]a [S]b[E] c[E]d", "{a [S]b[E] c}d"},
      {"[S]1[S]2[S]3[E][E][E]", "{1[S]2[S]3[E][E]}"},
      {"[S]a[E][S]b[E]", "{a}{b}"},
      {"x[E]y", "x[E]y"},  // a stray stop marker is text
      {"[s]a[e]", "{a}"},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(FormatWith(e, k.text, false, "[S]", "[E]"), k.want) << k.text;
}

TEST(PrFormat, AStartMarkerLeftOpenEndsAtTheNextStopMarker) {
  EchoKeyExpander e;
  // When the count never gets back to zero, the first stop marker ends the outermost call. In the
  // first row two starts meet one stop, so the key is "a [S]b". With no stop marker left, the
  // start marker is ordinary text.
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"[S]a [S]b[E] rest", "{a [S]b} rest"},
      {"[S][S][S]x[E]", "{[S][S]x}"},
      {"[S]a[E] [S]open", "{a} [S]open"},  // no stop marker after it: text
      {"a[S]b", "a[S]b"},
      {"[S", "[S"},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(FormatWith(e, k.text, false, "[S]", "[E]"), k.want) << k.text;
}

TEST(PrFormat, EchoMissingCopiesUnknownCallsWithTheirMarkers) {
  TableExpander e(std::map<std::string, std::string>{{"a", "1"}});
  // The copied call keeps the case its markers were written in, while the known one is still
  // replaced.
  EXPECT_EQ(FormatWith(e, "[qx_macro]zz[/QX_MACRO] [QX_MACRO]a[/QX_MACRO]", true),
            "[qx_macro]zz[/QX_MACRO] 1");
}

TEST(PrFormat, TheResultIsNotScannedAgain) {
  // The value of a is itself a call. It must come out as written, and the single recorded key
  // shows that b was never asked for.
  TableExpander e({{"a", "[QX_MACRO]b[/QX_MACRO]"}, {"b", "B"}});
  EXPECT_EQ(FormatWith(e, "[QX_MACRO]a[/QX_MACRO]"), "[QX_MACRO]b[/QX_MACRO]");
  EXPECT_EQ(e.raw_.size(), 1u);
}

TEST(PrFormat, CommentPassRemovesCommentsAcrossLines) {
  class Strip : public prSymbolExpander {
   public:
    const prString& Expand(const char*) override {
      // Reports each comment as found with an empty value, so it disappears.
      SetFound(true);
      return empty_;
    }
    prString empty_;
  } strip;
  // The two rows with an inner start marker differ in their stops. With one stop the comment ends
  // there, with two the counts balance and it ends at the second, taking " z " along.
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"a<!-- one -->b", "ab"},
      {"a<!-- two\nlines\n-->b", "ab"},
      {"<!---->x", "x"},
      {"a<!-- open", "a<!-- open"},
      {"a<!-- x -- y <!-- z -->b", "ab"},  // as a browser reads it
      {"a<!-- x <!-- y --> z -->b", "ab"},
      {"[QX_MACRO]keep[/QX_MACRO]<!-- [QX_MACRO]gone[/QX_MACRO] -->", "[QX_MACRO]keep[/QX_MACRO]"},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(FormatWith(strip, k.text, false, "<!--", "-->"), k.want) << k.text;
}

TEST(PrFormat, PreambleCharacterMustPrecedeTheStartMarker) {
  TableExpander e(std::map<std::string, std::string>{{"a", "1"}});
  // Only ${a} has both characters. The $ belongs to the call and goes with it, so the output
  // starts with 1. {a} lacks the $ and $x lacks the brace, so both stay text.
  EXPECT_EQ(FormatWith(e, "${a} {a} $x", false, "{", "}", '$'), "1 {a} $x");
}

TEST(PrFormat, EmptyMarkersFindNoCalls) {
  TableExpander e(std::map<std::string, std::string>{{"a", "1"}});
  EXPECT_EQ(FormatWith(e, "[a]", false, "", "]"), "[a]");
  EXPECT_EQ(FormatWith(e, "[a]", false, "[", ""), "[a]");
}

TEST(PrFormat, FindNestedCountsNestedBlocksWithCase) {
  const char* kStart = "[QX_BLOCK]";
  const char* kStop = "[/QX_BLOCK]";
  // The result points at the first character of the balancing stop marker. The first row gives 10
  // for the start marker plus 3 for abc, so 13. The second gives 10 + 1 + 10 + 1 + 11 + 1 = 34,
  // past the inner block.
  const struct {
    const char* text;
    int at;
  } kCases[] = {
      {"[QX_BLOCK]abc[/QX_BLOCK]rest", 13},
      {"[QX_BLOCK]a[QX_BLOCK]b[/QX_BLOCK]c[/QX_BLOCK]", 34},
      {"abc[/QX_BLOCK]", 3},                      // opened just before the text
      {"[QX_BLOCK]abc[/qx_block]", -1},           // compared with case
      {"[QX_BLOCK]a[QX_BLOCK]b[/QX_BLOCK]", -1},  // never balanced
      {"", -1},
  };
  for (const auto& k : kCases) {
    const char* end = prFormat::FindNested(k.text, kStart, kStop);
    if (k.at < 0) {
      EXPECT_EQ(end, nullptr) << k.text;
    } else {
      EXPECT_EQ(end, k.text + k.at) << k.text;
    }
  }
  // A null text or an empty start marker gives null instead of a search.
  EXPECT_EQ(prFormat::FindNested(nullptr, kStart, kStop), nullptr);
  EXPECT_EQ(prFormat::FindNested("x", "", kStop), nullptr);
}

TEST(PrFormat, ManyOpenStartMarkersGiveOneCallOrNone) {
  std::string open;
  // Builds 220000 characters with no stop marker: the text must come back whole and the expander
  // must not be asked. One stop marker at the end makes a single call from the first start marker,
  // whose key is all the rest, 219990 characters.
  for (int i = 0; i < 20000; ++i) open += "[QX_MACRO]x";
  TableExpander none(std::map<std::string, std::string>{});
  EXPECT_EQ(FormatWith(none, open.c_str()), open);
  EXPECT_TRUE(none.raw_.empty());
  TableExpander one(std::map<std::string, std::string>{});
  EXPECT_EQ(FormatWith(one, (open + "[/QX_MACRO]tail").c_str()), "tail");
  ASSERT_EQ(one.raw_.size(), 1u);
  EXPECT_EQ(one.raw_[0].size(), open.size() - std::string("[QX_MACRO]").size());
}

}  // namespace
