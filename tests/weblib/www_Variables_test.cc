// Tests of the variable set: URL escapes, query parsing and writing, lists,
// merging and the readers.
#include "weblib/www_Variables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

// Passing the size keeps bytes after an embedded zero in the comparison.
std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

// Every item of the store, in store order, as "name=value;".
std::string Dump(const www_Variables& v) {
  std::string out;
  // NextItem takes no position, so the place of the walk is kept outside this loop; a second walk
  // over the same set must not start inside it.
  for (const core_ConfigItem* i = v.FirstItem(); i; i = v.NextItem()) {
    out += i->GetName();
    out += '=';
    out += i->GetValue();
    out += ';';
  }
  return out;
}

TEST(WeblibUrlDecode, DecodesEscapesAndKeepsEverythingElse) {
  // An escape is decoded only when two hexadecimal digits follow the percent sign. In "%%41" the
  // first "%" has none and stays, then "%41" becomes "A", giving "%A".
  const struct {
    const char* in;
    std::string out;
  } kCases[] = {
      {"a%20b", "a b"}, {"1+2", "1+2"},    // "+" stays "+"
      {"%41%62", "Ab"}, {"%", "%"},        // nothing after "%": kept, no read past the end
      {"%4", "%4"},     {"x%zz", "x%zz"},  // not hexadecimal: kept as it stands
      {"%4g", "%4g"},   {"%%41", "%A"},   {"%22", "\""},  // UrlDecode itself keeps double quotes
      {"", ""},
  };
  for (const auto& c : kCases) {
    // The prefix shows that UrlDecode appends to its output instead of replacing it.
    prString out("pre:");
    www_Variables::UrlDecode(out, c.in);
    EXPECT_EQ("pre:" + c.out, Str(out)) << c.in;
  }
}

TEST(WeblibUrlEncode, EncodesTheListedBytesOnly) {
  // The amp flag decides whether "&" is escaped. The first "=" stays as the separator of name and
  // value and later ones become %3D, so "a=b=c" gives "a=b%3Dc".
  const struct {
    const char* in;
    bool amp;
    const char* out;
  } kCases[] = {
      {"a=b=c", false, "a=b%3Dc"},
      {"x y", false, "x%20y"},
      {"A&B", false, "A&B"},
      {"A&B", true, "A%26B"},
      {"say \"hi\"", false, "say%20%27hi%27"},  // double quote → single quote → %27
      {"\xe9t\xc3", false, "%E9t%C3"},
      {"\n\r\x1b", false, "%0A%0D%1B"},
      {"!#$%'+,:;<>?[\\]^`{|}~", false,
       "%21%23%24%25%27%2B%2C%3A%3B%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D%7E"},
      {"az09()*-./@_\t\x7f", false, "az09()*-./@_\t\x7f"},
      {"", false, ""},
  };
  for (const auto& c : kCases) {
    prString out;
    www_Variables::UrlEncode(out, c.in, c.amp);
    EXPECT_EQ(c.out, Str(out)) << c.in << " amp=" << c.amp;
  }
}

TEST(WeblibUrlEncode, RepeatedInputWithOtherAmpersandModeIsNotServedFromTheCache) {
  // The same text is asked for three times with the flag changing in between. A result remembered
  // by text alone would give "A&B" for the second call.
  EXPECT_EQ("A&B", Str(www_Variables::UrlEncoded("A&B", false)));
  EXPECT_EQ("A%26B", Str(www_Variables::UrlEncoded("A&B", true)));
  EXPECT_EQ("A&B", Str(www_Variables::UrlEncoded("A&B", false)));
}

TEST(WeblibUrlEncode, LongInputsAppendWhole) {
  std::string big(30000, 'x');
  big[12345] = ' ';
  prString out("<");
  www_Variables::UrlEncode(out, big.c_str(), false);
  // One byte is already there, 29,999 plain bytes stay one byte each, and the single blank grows
  // to the three of %20: 1 + 29,999 + 3 = 30,003.
  EXPECT_EQ(30002u + 1, out.GetSize());
  EXPECT_EQ('<', out[0]);
}

// One query with the values it must store. Names in absent must not exist at all, which is not the
// same as holding an empty value.
struct ParseCase {
  const char* label;
  const char* query;
  bool overwrite;
  Pairs expect;  // name, value
  std::vector<const char*> absent;
};

TEST(WeblibParseQuery, StoresPairsAsTheRulesSay) {
  // A name ending in "." builds a comma list and one ending in "|" a list with a bar after each
  // element; both are stored without that last byte. Repeats are judged by whole elements:
  // "n.=a,b&n.=b&n.=c" stores "a,b", finds "b" already there, and ends as "a,b,c". The overwrite
  // flag matters for plain names, where it lets the last value win.
  const ParseCase kCases[] = {
      {"first wins", "a=1&a=2", false, {{"a", "1"}}, {}},
      {"overwrite: last wins", "a=1&a=2", true, {{"a", "2"}}, {}},
      {"QUERY_STRING always overwrites",
       "QUERY_STRING=x&QUERY_STRING=y",
       false,
       {{"QUERY_STRING", "y"}},
       {}},
      {"dot list without repeats", "n.=x&n.=y&n.=x", false, {{"n", "x,y"}}, {"n."}},
      {"bar list", "n|=x&n|=y", false, {{"n", "x|y|"}}, {}},
      {"bar list repeat", "n|=x&n|=y&n|=x", false, {{"n", "x|y|"}}, {}},
      {"list element that is a suffix of another", "n.=ab&n.=b", false, {{"n", "ab,b"}}, {}},
      {"list element that is a prefix", "n.=b&n.=ab&n.=a", false, {{"n", "b,ab,a"}}, {}},
      {"list with comma in value", "n.=a,b&n.=b&n.=c", false, {{"n", "a,b,c"}}, {}},
      {"list empty value", "n.=x&n.=", false, {{"n", "x"}}, {}},
      {"list then plain, first wins", "n.=x&n=5", false, {{"n", "x"}}, {}},
      {"plain then list appends", "n=5&n.=x", false, {{"n", "5,x"}}, {}},
      {"list then plain with overwrite", "n.=x&n=5", true, {{"n", "5"}}, {}},
      {"encoded double quotes", "a=%22b%22", false, {{"a", "'b'"}}, {}},
      {"plus is a blank", "a=1+2", false, {{"a", "1 2"}}, {}},
      {"ampersand before percent stays", "t=a&%26b", false, {{"t", "a&&b"}}, {}},
      {"no equals: name is value", "logout", false, {{"logout", "logout"}}, {}},
      {"empty value", "a=&b=2", false, {{"a", ""}, {"b", "2"}}, {}},
      {"equals inside value", "a=b=c", false, {{"a", "b=c"}}, {}},
      {"empty pieces", "&&a=1&&", false, {{"a", "1"}}, {}},
      {"empty name skipped", "=x&b=1", false, {{"b", "1"}}, {""}},
      {"bad escape kept",
       "a=100%&b=%zz&c=%4",
       false,
       {{"a", "100%"}, {"b", "%zz"}, {"c", "%4"}},
       {}},
      {"escaped separators are data", "a=x%26y%3Dz", false, {{"a", "x&y=z"}}, {"y"}},
      {"names decode too", "Q%58.N+1=v", false, {{"QX.N 1", "v"}}, {}},
      {"case-blind names", "Abc=1&aBC=2", false, {{"abc", "1"}}, {}},
  };
  for (const auto& c : kCases) {
    // Each case needs a fresh set, since values left from an earlier one would win when overwrite
    // is false.
    www_Variables v;
    v.ParseQuery(c.query, c.overwrite);
    for (const auto& [name, value] : c.expect) {
      const char* got = v.GetItem(name);
      ASSERT_NE(nullptr, got) << c.label << ": " << name;
      EXPECT_STREQ(value, got) << c.label << ": " << name;
    }
    for (const char* name : c.absent)
      EXPECT_EQ(nullptr, v.GetItem(name)) << c.label << ": " << name;
    // Parsing leaves both flags on, whatever the query held.
    EXPECT_TRUE(v.GetTryDefault()) << c.label;
    EXPECT_TRUE(v.IsModified()) << c.label;
  }
}

TEST(WeblibParseQuery, KeepsStoreOrderForListsAndPlainNames) {
  www_Variables v;
  v.ParseQuery("a=1&n.=x&b=2&n.=y&c=3", false);
  // A list keeps the place of its first element: the later "n.=y" joins the item between a and b
  // instead of adding one at the end.
  EXPECT_EQ("a=1;n=x,y;b=2;c=3;", Dump(v));
}

TEST(WeblibParseQuery, ManyListElementsStayExactAndUnique) {
  std::string q;
  // Each number from 0 to 2499 comes twice, 2500 pieces apart, so the second half of the query
  // must add nothing. Numbers such as 1, 11 and 111 also catch a search that matches parts of
  // elements.
  for (int i = 0; i < 5000; ++i) q += "sel.=" + std::to_string(i % 2500) + "&";
  www_Variables v;
  v.ParseQuery(q.c_str(), false);
  std::string expect;
  for (int i = 0; i < 2500; ++i) expect += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(expect, v.GetItem("sel"));
}

TEST(WeblibParseArguments, ReadsEveryArgumentAfterTheProgramName) {
  // argv holds pointers to non-const char, so the arguments are writable arrays and not string
  // literals.
  char prog[] = "nimbal_user";
  char a1[] = "ISRELOGIN=N&PORT=49999&USERNUMBER=77&WWWID=3";
  char a2[] = "PORT=1&X=2";
  char* argv[] = {prog, a1, a2};
  www_Variables v;
  v.ParseArguments(3, argv);
  // PORT is in both arguments and the first one wins, as in a query parsed without overwrite.
  EXPECT_STREQ("49999", v.GetItem("PORT"));
  EXPECT_STREQ("77", v.GetItem("USERNUMBER"));
  EXPECT_STREQ("2", v.GetItem("X"));
  // A query piece without "=" is stored under its own text, so a program name parsed by mistake
  // would show up here.
  EXPECT_EQ(nullptr, v.GetItem("nimbal_user"));
}

TEST(WeblibParseTagged, StoresEachNamedPiece) {
  www_Variables v;
  // Here the quotes around a value are dropped, an empty piece is skipped, and a piece without "="
  // gets an empty value, where ParseQuery would store the name as its value.
  v.ParseTagged("NAME=\"x y\"&COUNT=3&&FLAG", '&');
  EXPECT_STREQ("x y", v.GetItem("NAME"));
  EXPECT_STREQ("3", v.GetItem("COUNT"));
  EXPECT_STREQ("", v.GetItem("FLAG"));
}

TEST(WeblibAppendToList, AddsOnlyNewElements) {
  // A null start means the item does not exist yet, while "" means it exists and is empty; both
  // take the first element without a leading comma.
  const struct {
    const char* start;
    const char* name;
    const char* value;
    const char* out;
  } kCases[] = {
      {nullptr, "n.", "x", "x"},
      {nullptr, "n|", "x", "x|"},
      {"x", "n.", "y", "x,y"},
      {"x,y", "n.", "x", "x,y"},
      {"x,y", "n.", "y", "x,y"},
      {"xy", "n.", "y", "xy,y"},  // "y" ends the text but is not an element
      {"", "n.", "y", "y"},
      {"x|y|", "n|", "y", "x|y|"},
      {"x|y|", "n|", "z", "x|y|z|"},
      {"ax|", "n|", "x", "ax|x|"},
      {"x", "n.", "", "x"},
  };
  for (const auto& c : kCases) {
    www_Variables v;
    if (c.start) v.StoreItem("n", c.start);
    // The name goes in with its list mark, but the item is stored and read back as plain "n".
    v.AppendToList(c.name, c.value);
    EXPECT_STREQ(c.out, v.GetItem("n")) << (c.start ? c.start : "(none)") << " + " << c.value;
    EXPECT_TRUE(v.IsModified());
  }
}

TEST(WeblibIsListName, LooksAtTheFinalByte) {
  // Only the last byte counts, so a dot in the middle does not make a list; empty and null names
  // are not lists either.
  EXPECT_TRUE(www_Variables::IsListName("a."));
  EXPECT_TRUE(www_Variables::IsListName("a|"));
  EXPECT_FALSE(www_Variables::IsListName("a.b"));
  EXPECT_FALSE(www_Variables::IsListName(""));
  EXPECT_FALSE(www_Variables::IsListName(nullptr));
}

TEST(WeblibMerge, CopiesNonEmptyValuesWithOrWithoutOverwrite) {
  www_Variables source;
  source.StoreItem("a", "new");
  source.StoreItem("b", "only");
  // An empty source value must not wipe a filled one, even with overwrite on: "kept" is expected
  // in both rounds.
  source.StoreItem("empty", "");
  for (bool overwrite : {false, true}) {
    // The target is built anew for each round, so the merge without overwrite cannot affect the
    // next one.
    www_Variables target;
    target.StoreItem("a", "old");
    target.StoreItem("empty", "kept");
    target.Merge(source, overwrite);
    EXPECT_STREQ(overwrite ? "new" : "old", target.GetItem("a")) << overwrite;
    EXPECT_STREQ("only", target.GetItem("b")) << overwrite;
    EXPECT_STREQ("kept", target.GetItem("empty")) << overwrite;
    EXPECT_TRUE(target.GetTryDefault());
  }
}

TEST(WeblibToQueryString, LeavesOutCoreNamesAndEncodes) {
  // CORE. names are left out in either case of letters, and QUERY_STRING is written as it stands.
  // The word NMREQUEST ends a request frame in the TcpLayer tests, so its M is escaped (%4D, or
  // %6D for the small letter) to keep it from appearing inside the text. A leading blank is
  // written as "+", because "&" followed by "%" does not separate pairs when read back; for the
  // same reason a high byte at the start of a name stays raw.
  const struct {
    Pairs items;
    const char* out;
  } kCases[] = {
      {{{"CORE.X", "1"}, {"Y", "a b"}}, "Y=a%20b&"},
      {{{"core.lower", "1"}, {"CRERRORS.A", "e"}, {"MM.B", "m"}}, "CRERRORS.A=e&MM.B=m&"},
      {{{"QUERY_STRING", "a=1&b=x y"}, {"z", "1"}}, "QUERY_STRING=a=1&b=x y&z=1&"},
      {{{"e", ""}}, "e=&"},
      {{{"v", "a&b=c=d"}}, "v=a%26b=c%3Dd&"},
      {{{"odd&name=x", "1"}}, "odd%26name%3Dx=1&"},
      {{{"has.NMREQUEST", "nmrequest"}}, "has.N%4DREQUEST=n%6Drequest&"},
      {{{"a", "1"}, {"nmrequest", "2"}}, "a=1&n%6Drequest=2&"},
      {{{"a", "1"}, {"\xfdx y", "2"}, {" lead", "3"}}, "a=1&\xfdx%20y=2&+lead=3&"},
      {{}, ""},
  };
  for (const auto& c : kCases) {
    www_Variables v;
    for (const auto& [n, val] : c.items) v.StoreItem(n, val);
    EXPECT_EQ(c.out, Str(v.ToQueryString()));
    // StoreItem changed the set, and writing it out clears the modified flag again.
    EXPECT_FALSE(v.IsModified());
  }
}

TEST(WeblibToQueryString, ParsesBackToTheSameVariables) {
  www_Variables v;
  // These are names and values that would break the text if left raw. Unescaped, the value
  // "x&admin=1" would read back as a variable of its own, which the last check rules out.
  const Pairs items = {{"plain", "abc"},   {"blank", "a b"},        {"amp", "x&admin=1"},
                       {"pct", "100%25"},  {"plus", "1+1"},         {"eq", "=a=b="},
                       {"hi", "\xe9\xff"}, {"name with&amp=", "v"}, {"nm", "NMREQUEST"},
                       {"\xe9t\xe9", "v"}, {"nmrequest", "x"},      {" blank", "b"}};
  for (const auto& [n, val] : items) v.StoreItem(n, val);
  www_Variables back;
  back.ParseQuery(v.ToQueryString(), false);
  // The dumps hold names, values and store order, so a pair that moved would fail as well.
  EXPECT_EQ(Dump(v), Dump(back));
  EXPECT_EQ(nullptr, back.GetItem("admin"));
}

TEST(WeblibToQueryString, SeesChangesMadeThroughTheStore) {
  www_Variables v;
  v.StoreItem("a", "1");
  EXPECT_EQ("a=1&", Str(v.ToQueryString()));
  // The change comes after a text was already written, so the second call must not hand out the
  // first text again.
  v.StoreItem("b", "2");
  EXPECT_EQ("a=1&b=2&", Str(v.ToQueryString()));
}

TEST(WeblibDecodeSearchText, ResolvesSearchEscapes) {
  // An apostrophe between letters stays, and one at the edge of a word becomes a double quote. An
  // operator needs a dot on both sides: "a.gt.b" gives "a>b", but "1.5.gt" has no closing dot and
  // stays.
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"don't 'x'", "don't \"x\""},
      {"'x'", "\"x\""},
      {"a'", "a\""},
      {"a.gt.b", "a>b"},
      {"PY.GE.1990", "PY>=1990"},
      {"A.AMP.B", "A&B"},
      {"a+b", "a b"},
      {"1.5.gt", "1.5.gt"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, Str(www_Variables::DecodeSearchText(c.in))) << c.in;
  }
}

TEST(WeblibIndexInList, FindsTheValueCaseBlind) {
  www_Variables v;
  v.StoreItem("v", "Two");
  v.StoreItem("empty", "");
  // The index counts from 0, and a value not found gives the number of elements: "Two" in
  // "one,three" gives 2. Blanks after a comma are ignored. An absent variable compares as empty
  // text, so it matches the empty second element of "a,,b" and gives 1.
  const struct {
    const char* name;
    const char* list;
    int index;
  } kCases[] = {
      {"v", "one,two,three", 1}, {"v", "one, TWO", 1}, {"v", "one,three", 2}, {"v", "two", 0},
      {"absent", "a,,b", 1},     {"empty", "x", 1},    {"v", "", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.index, v.IndexInList(c.name, c.list)) << c.list;
}

TEST(WeblibIsTrue, ReadsBooleanWords) {
  // The default counts only when the variable is absent or empty. Any other word that is not a
  // known yes is false, so "yess" gives false even with a default of true.
  const struct {
    const char* value;
    bool dflt;
    bool result;
  } kCases[] = {
      {"Yes", false, true}, {"y", false, true},  {"T", false, true},    {"true", false, true},
      {"1", false, true},   {"no", true, false}, {"0", true, false},    {"yess", true, false},
      {"", true, true},     {"", false, false},  {nullptr, true, true}, {nullptr, false, false},
  };
  for (const auto& c : kCases) {
    www_Variables v;
    // A null value leaves the variable out altogether, which is a separate case from storing "".
    if (c.value) v.StoreItem("flag", c.value);
    EXPECT_EQ(c.result, v.IsTrue("flag", c.dflt))
        << (c.value ? c.value : "(absent)") << " " << c.dflt;
  }
}

TEST(WeblibLineLength, CountsThroughTheFirstLineFeed) {
  // The line feed belongs to the line: "abc\ndef" counts 3 + 1 = 4, and without one the length
  // runs to the end of the text.
  EXPECT_EQ(4, www_Variables::LineLength("abc\ndef"));
  EXPECT_EQ(3, www_Variables::LineLength("abc"));
  EXPECT_EQ(1, www_Variables::LineLength("\n"));
  EXPECT_EQ(0, www_Variables::LineLength(""));
}

TEST(WeblibBodyText, ReadsLineByLine) {
  www_Variables v;
  v.SetBodyText(prString("one\ntwo\nlast"));
  // One prString serves all rounds; the expected lines show that each call replaces its content
  // instead of adding to it.
  prString line;
  std::vector<std::string> lines;
  while (v.NextBodyLine(line)) lines.push_back(Str(line));
  // Lines keep their line feed, and the last one is returned even though it has none.
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n", "last"}), lines);
}

TEST(WeblibCopy, CopiesTheStoreAndSwitchesDefaultsOn) {
  www_Variables a;
  a.StoreItem("x", "1");
  // Switched off in the source so that the checks below can tell a fresh setting from a copied
  // one: both copies must have it on.
  a.SetTryDefault(false);
  www_Variables b(a);
  EXPECT_STREQ("1", b.GetItem("x"));
  EXPECT_TRUE(b.GetTryDefault());
  www_Variables c;
  c = a;
  EXPECT_STREQ("1", c.GetItem("x"));
  EXPECT_TRUE(c.GetTryDefault());
  // Assignment also marks the target as modified.
  EXPECT_TRUE(c.IsModified());
}

}  // namespace
