// The five history lists: what a browser may send (lists of different
// lengths, bad labels, too many entries) is read into consistent entries,
// and written back with one element per entry in every list; removing sets
// renumbers them and keeps what later sets refer to.
#include <gtest/gtest.h>

#include <string>

#include "user/search/www_HistoryLists.h"
#include "user/search/www_SearchText.h"
#include "weblib/www_Variables.h"

namespace {

// Sends five list strings through www_HistoryLists and compares what comes back, row by row across
// the lists. The strings are stored as variables, read into entries and written to a second, empty
// store, so no input value can pass for output. Removal is tested on entries added directly,
// without variables. The last tests call the two search text helpers on plain strings.
struct Lists {
  std::string labels, counts, list, dbid, dbname;
};

Lists RoundTrip(const Lists& in, long cap = 1000) {
  www_Variables v;
  www_HistoryListNames names;
  v.StoreItem(names.labels, in.labels.c_str());
  v.StoreItem(names.counts, in.counts.c_str());
  v.StoreItem(names.list, in.list.c_str());
  v.StoreItem(names.dbid, in.dbid.c_str());
  v.StoreItem(names.dbname, in.dbname.c_str());
  www_HistoryLists lists(cap);
  lists.Read(v, names);
  www_Variables out;
  lists.Write(out, names);
  return {out.GetItem(names.labels, ""), out.GetItem(names.counts, ""), out.GetItem(names.list, ""),
          out.GetItem(names.dbid, ""), out.GetItem(names.dbname, "")};
}

// A label and count of -1 form a separator row. The two #2 rows belong to one set: the member row
// for database ONE comes first with count 2, then the set's own row, which has dbid 0 and count 5.
TEST(HistoryLists, ConsistentListsComeBackAsTheyWere) {
  Lists in{"#1,-1,#2,#2", "4,-1,2,5",
           "cats|Searches%20and%20records%20below%20from%3A%20A|dogs|dogs", "0,0,ONE,0",
           "0|0|One%20db|0"};
  Lists out = RoundTrip(in);
  EXPECT_EQ(in.labels, out.labels);
  EXPECT_EQ(in.counts, out.counts);
  EXPECT_EQ(in.list, out.list);
  EXPECT_EQ(in.dbid, out.dbid);
  EXPECT_EQ(in.dbname, out.dbname);
}

TEST(HistoryLists, ListsFromABrowserAreMadeConsistent) {
  struct Case {
    const char* what;
    Lists in;
    Lists expected;
  };
  // The labels decide the number of rows: three labels with the single count 7 give 7,0,0, while
  // one label cuts the other lists to one element. A row with a database id needs a following row
  // with dbid 0 to belong to, so "0,ONE" loses its second row. With texts a, a, b the second row
  // is dropped and b becomes #2.
  const Case cases[] = {
      {"short lists take defaults",
       {"#1,#2,#3", "7", "a|b|c", "", ""},
       {"#1,#2,#3", "7,0,0", "a|b|c", "0,0,0", "0|0|0"}},
      {"labels are numbered again",
       {"#9,x,#9", "1,2,3", "a|b|c", "0,0,0", "0|0|0"},
       {"#1,#2,#3", "1,2,3", "a|b|c", "0,0,0", "0|0|0"}},
      {"longer other lists are cut",
       {"#1", "1,2,3", "a|b|c", "0,0,0", "0|0|0"},
       {"#1", "1", "a", "0", "0"}},
      {"bad counts read as 0",
       {"#1,#2", "-5,1e9", "a|b", "0,0", "0|0"},
       {"#1,#2", "0,0", "a|b", "0,0", "0|0"}},
      {"a member row without its set goes",
       {"#1,#2", "1,2", "a|b", "0,ONE", "0|One"},
       {"#1", "1", "a", "0", "0"}},
      {"a repeated text is its set",
       {"#1,#2,#3", "1,1,2", "a|a|b", "0,0,0", "0|0|0"},
       {"#1,#2", "1,2", "a|b", "0,0", "0|0"}},
      {"nothing", {"", "1,2", "a|b", "", ""}, {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    Lists out = RoundTrip(c.in);
    EXPECT_EQ(c.expected.labels, out.labels) << c.what;
    EXPECT_EQ(c.expected.counts, out.counts) << c.what;
    EXPECT_EQ(c.expected.list, out.list) << c.what;
    EXPECT_EQ(c.expected.dbid, out.dbid) << c.what;
    EXPECT_EQ(c.expected.dbname, out.dbname) << c.what;
  }
}

// The 5000 texts t0, t1 and so on all differ, so no row is dropped as a repeated text, and the
// missing dbid list makes them plain sets. The ten rows left are therefore the work of the cap.
TEST(HistoryLists, TheCapBoundsWhatIsRead) {
  std::string labels, counts, list;
  for (int i = 0; i < 5000; ++i) {
    labels += (i ? "," : "") + std::string("#1");
    counts += (i ? ",1" : "1");
    list += (i ? "|t" : "t") + std::to_string(i);
  }
  Lists out = RoundTrip({labels, counts, list, "", ""}, 10);
  EXPECT_EQ("#1,#2,#3,#4,#5,#6,#7,#8,#9,#10", out.labels);
}

TEST(HistoryLists, RemovingSetsKeepsWhatLaterSetsMean) {
  www_HistoryLists lists;
  lists.AddSet(3, "cats");
  lists.AddSet(2, "dogs");
  lists.AddSeparator("Searches and records below from: A");
  lists.AddSet(1, "#1 AND #2");
  lists.AddSet(5, "#3 OR '#1'");
  // The callback gets the old number of a removed set and returns the text that replaces
  // references to it. Removing set 1 turns "#1 AND #2" into "(cats) AND #1", because dogs moves
  // from 2 to 1, and #3 in the last search becomes #2.
  lists.RemoveSets({1}, [](unsigned long n) { return n == 1 ? std::string("(cats)") : "?"; });
  ASSERT_EQ(4u, lists.Entries().size());
  EXPECT_EQ("#1", lists.Entries()[0].label);
  EXPECT_EQ("dogs", lists.Entries()[0].text);
  EXPECT_TRUE(lists.Entries()[1].IsSeparator());
  EXPECT_EQ("(cats) AND #1", lists.Entries()[2].text);
  EXPECT_EQ("#2", lists.Entries()[2].label);
  // A quoted "#1" is a phrase, not a reference.
  EXPECT_EQ("#2 OR '#1'", lists.Entries()[3].text);

  // Removing every set before a separator removes the separator with them.
  lists.RemoveSets({1}, [](unsigned long) { return std::string("(dogs)"); });
  // Of the four rows, dogs and the separator are gone, and the two searches that stood after the
  // separator remain.
  ASSERT_EQ(2u, lists.Entries().size());
  EXPECT_FALSE(lists.Entries()[0].IsSeparator());
}

// Start and length count characters of the raw text, before escaping: position 8 of "<script>(" is
// the parenthesis. A length past the end is cut, and a start past the end gives an empty mark
// there. The last case has a sum too large for 32 bits, so adding start and length before clamping
// could wrap.
TEST(SearchText, TheErrorSpanIsEscapedAndClamped) {
  using search_text::MarkSpan;
  EXPECT_EQ("a <B>AND</B> b", MarkSpan("a AND b", 2, 3));
  EXPECT_EQ("&lt;script&gt;<B>(</B>", MarkSpan("<script>(", 8, 1));
  EXPECT_EQ("<B>&quot;x&amp;</B>", MarkSpan("\"x&", 0, 99));
  EXPECT_EQ("abc<B></B>", MarkSpan("abc", 3, 0));
  EXPECT_EQ("abc<B></B>", MarkSpan("abc", 4000000000ul, 4000000000ul));
}

// The operator moves when it is a whole word directly after the parenthesis, and it keeps its
// case. ORchid merely begins with the letters, "(a OR b)" has another word first, and "(OR" has
// nothing after the operator, so these stay unchanged.
TEST(SearchText, AnOperatorTypedInsideTheFirstParenthesisMovesInFront) {
  using search_text::MoveLeadingOperator;
  EXPECT_EQ("OR (cats) dogs", MoveLeadingOperator("(OR cats) dogs"));
  EXPECT_EQ("not (a)", MoveLeadingOperator("(not a)"));
  EXPECT_EQ("(ORchid)", MoveLeadingOperator("(ORchid)"));
  EXPECT_EQ("(a OR b)", MoveLeadingOperator("(a OR b)"));
  EXPECT_EQ("(OR", MoveLeadingOperator("(OR"));
}

}  // namespace
