// Tests of the delimited-list operations of prString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prim/prString.h"

namespace {

// Every item up to the end, empty ones included (at most 20).
std::vector<std::string> AllItems(prString text, char delimiter) {
  std::vector<std::string> items;
  prString item = text.FirstSubstring(delimiter);
  for (int i = 0; i < 20; ++i) {
    items.emplace_back(static_cast<const char*>(item), item.GetSize());
    item = text.NextSubstring(delimiter);
  }
  while (!items.empty() && items.back().empty()) items.pop_back();
  return items;
}

// What a caller's usual loop sees: items until the first empty one.
std::vector<std::string> LoopItems(prString text, char delimiter) {
  std::vector<std::string> items;
  for (prString item = text.FirstSubstring(delimiter); item.GetSize() != 0;
       item = text.NextSubstring(delimiter)) {
    items.emplace_back(static_cast<const char*>(item), item.GetSize());
  }
  return items;
}

using Items = std::vector<std::string>;

TEST(prStringList, SplittingTable) {
  const struct {
    const char* text;
    char delimiter;
    Items loop;
  } kCases[] = {
      {"a,b,c", ',', {"a", "b", "c"}},
      {"a,,b", ',', {"a"}},
      {",a", ',', {}},
      {"", ',', {}},
      {"a,b,", ',', {"a", "b"}},
      {"x,'y,z',w", ',', {"x", "'y,z'", "w"}},
      {"x,\"y,z\",w", ',', {"x", "\"y,z\"", "w"}},
      {"x,\"y,z',w", ',', {"x", "\"y,z'", "w"}},  // one flag for both quotes
      {"'open,never closed", ',', {"'open,never closed"}},
      {"a 'b c' d", ' ', {"a", "'b", "c'", "d"}},  // quotes only count for commas
      {"one;two", ';', {"one", "two"}},
      {"single", ',', {"single"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.loop, LoopItems(prString(c.text), c.delimiter)) << c.text;
  }
}

TEST(prStringList, EmptyItemsAndTheEnd) {
  EXPECT_EQ((Items{"a", "", "b"}), AllItems(prString("a,,b"), ','));
  prString text("a,b");
  EXPECT_STREQ("a", text.FirstSubstring(','));
  EXPECT_STREQ("b", text.NextSubstring(','));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, text.NextSubstring(',').GetSize());
  EXPECT_STREQ("a", text.FirstSubstring(','));  // starts over
}

TEST(prStringList, ChangingTheStringMidScanIsSafe) {
  prString text("alpha,beta,gamma");
  EXPECT_STREQ("alpha", text.FirstSubstring(','));
  text = "x";  // the scanning position now lies past the end
  EXPECT_EQ(0u, text.NextSubstring(',').GetSize());
}

TEST(prStringList, AppendSubstring) {
  prString list;
  list.AppendSubstring(prString("a"), ',');
  list.AppendSubstring(prString("b"), ',');
  list.AppendSubstring(prString(), ',');
  list.AppendSubstring(prString("c"), ';');
  EXPECT_STREQ("a,b,;c", list);
}

TEST(prStringList, DeleteSubstringTable) {
  const struct {
    const char* text;
    const char* item;
    char delimiter;
    const char* want;
  } kCases[] = {
      {"a,b,c", "b", ',', "a,c"},
      {"a,b", "b", ',', "a"},
      {"b", "b", ',', ""},
      {"a,b", "d", ',', "a,b"},
      {"a,b,c", "a", ',', "b,c"},
      {"a,b,b", "b", ',', "a,b"},    // only the first match
      {"a,b,c", "B", ',', "a,b,c"},  // exact comparison
      {"a;b;c", "b", ';', "a;b;c"},  // always splits at commas
      {"a,b;c", "b;c", ';', "a"},
      {"a,,b", "b", ',', "a,,b"},  // the walk stops at the empty item
      {"x,'y,z',w", "'y,z'", ',', "x,w"},
      {"ab,a", "a", ',', "ab"},
      {"", "a", ',', ""},
  };
  for (const auto& c : kCases) {
    prString text(c.text);
    text.DeleteSubstring(prString(c.item), c.delimiter);
    EXPECT_STREQ(c.want, text) << c.text << " - " << c.item;
  }
}

TEST(prStringList, DeleteSubstringsTable) {
  const struct {
    const char* text;
    const char* items;
    const char* want;
  } kCases[] = {
      {"a,b,c,d", "b,d", "a,c"}, {"a,b,c", "c,b,a", ""},
      {"a,b,c", "x,y", "a,b,c"}, {"a,b,c", "a,,c", "b,c"},  // the items walk stops at the empty one
      {"a,b,c", "", "a,b,c"},
  };
  for (const auto& c : kCases) {
    prString text(c.text);
    text.DeleteSubstrings(prString(c.items), ';');
    EXPECT_STREQ(c.want, text) << c.text << " - " << c.items;
  }
}

}  // namespace
