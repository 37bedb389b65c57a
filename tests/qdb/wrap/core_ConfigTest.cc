// The configuration store: names, order, walks, files and tag splitting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "coreapi/core_Config.h"
#include "prim/prString.h"

namespace {

// The walk's position lives in the configuration, even a const one: FirstItem() resets it and
// NextItem() moves it. Calling this, or Walk(), in the middle of another walk over the same object
// would lose that walk's place.
std::vector<std::string> Names(const core_Config& c) {
  std::vector<std::string> out;
  for (const core_ConfigItem* i = c.FirstItem(); i; i = c.NextItem()) out.push_back(i->GetName());
  return out;
}

// Gives the whole store as one string, such as "a=1;b=2;", so that a single comparison checks
// names, values, spelling and order.
std::string Walk(const core_Config& c) {
  std::string out;
  for (const core_ConfigItem* i = c.FirstItem(); i; i = c.NextItem()) {
    out += i->GetName();
    out += '=';
    out += i->GetValue();
    out += ';';
  }
  return out;
}

// A directory of its own for one test. Only files made through Write() are known to it, and a file
// made any other way would keep rmdir() from removing the directory.
class TempDir {
 public:
  TempDir() {
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/coreapi_cfgXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = path_ + "/" + name;
    // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of this statement,
    // so the file is complete before its path is handed out.
    std::ofstream(p, std::ios::binary) << text;
    files_.push_back(p);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(CoreConfig, NamesCompareWithoutRegardToCase) {
  core_Config c;
  c.StoreItem("QX.NextForm", "a.htm");
  const struct {
    const char* name;
    const char* want;
  } kCases[] = {
      {"QX.NEXTFORM", "a.htm"},
      {"qx.nextform", "a.htm"},
      {"Qx.NeXtFoRm", "a.htm"},
      {"qx.nextform.", nullptr},
  };
  // A name with a dot added at its end is another name, so the lookup must give null and not the
  // nearest item.
  for (const auto& k : kCases) {
    const char* got = c.GetItem(k.name);
    if (k.want == nullptr) {
      EXPECT_EQ(got, nullptr) << k.name;
    } else {
      ASSERT_NE(got, nullptr) << k.name;
      EXPECT_STREQ(got, k.want) << k.name;
    }
  }
  c.StoreItem("qx.NEXTFORM", "b.htm");
  EXPECT_EQ(c.Count(), 1u);
  EXPECT_EQ(Walk(c), "QX.NextForm=b.htm;");  // first spelling kept, value replaced
}

TEST(CoreConfig, NamesOfEveryLengthFoldOnlyAsciiLetters) {
  // Names are hashed and compared a word at a time; every length exercises
  // another split into whole words and a tail.
  const std::string kLetters = "QX.a1Z@[`{_zB\xc9\xe9-";
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string upper, lower;
    for (std::size_t i = 0; i < n; ++i) {
      char c = kLetters[i % kLetters.size()];
      // Only a-z move by 32 here and A-Z below; the punctuation and the bytes above 127 in the
      // pattern stay the same in both spellings.
      upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    core_Config c;
    c.StoreItem(upper.c_str(), "v");
    EXPECT_NE(c.GetItem(lower.c_str()), nullptr) << n;
    std::string other = lower;
    // The last byte must change whatever it was: '-' becomes '+', anything else becomes '-'. A
    // difference in the tail alone has to be noticed.
    other.back() = other.back() == '-' ? '+' : '-';
    EXPECT_EQ(c.GetItem(other.c_str()), nullptr) << n;
    other = lower;
    // '#' does not occur in the pattern, so this name differs in its first byte at every length.
    other[0] = '#';
    EXPECT_EQ(c.GetItem(other.c_str()), nullptr) << n;
  }
  core_Config c;
  c.StoreItem("caf\xc9", "upper");  // bytes above 127 are not letters here
  EXPECT_EQ(c.GetItem("caf\xe9"), nullptr);
  c.StoreItem("a@", "at");  // '@' and '`' differ by 0x20 but are not letters
  EXPECT_EQ(c.GetItem("a`"), nullptr);
  c.StoreItem("x[", "bracket");  // likewise '[' and '{'
  EXPECT_EQ(c.GetItem("x{"), nullptr);
}

TEST(CoreConfig, StoreOrderIsFirstInsertionAndReplaceKeepsThePlace) {
  core_Config c;
  for (const char* n : {"b", "a", "c"}) c.StoreItem(n, n);
  // Replacing "a" through "A" keeps its place and spelling, while "b", deleted and stored again,
  // counts as new and goes to the end.
  c.StoreItem("A", "again");
  c.DeleteItem("b");
  c.StoreItem("b", "back");
  EXPECT_EQ(Walk(c), "a=again;c=c;b=back;");
}

TEST(CoreConfig, EmptyValueIsPresentAndDefaultsApplyOnlyToTheTwoArgumentForms) {
  core_Config c;
  c.StoreItem("QX.STOP_PROCESS", "");
  ASSERT_NE(c.GetItem("qx.stop_process"), nullptr);
  EXPECT_STREQ(c.GetItem("qx.stop_process"), "");
  EXPECT_EQ(c.GetItem("absent"), nullptr);
  EXPECT_STREQ(c.GetItem("absent", "dflt"), "dflt");
  // A null default is allowed and comes back as null, so such a caller must still check the
  // result.
  EXPECT_EQ(c.GetItem("absent", nullptr), nullptr);
  EXPECT_STREQ(c.GetItem("qx.stop_process", "dflt"), "");
}

TEST(CoreConfig, TryDefaultFallsBackToTheDefaultItemOnlyWhenOn) {
  core_Config c;
  c.StoreItem("default.QX.NEXTFORM", "search.htm");
  c.StoreItem("empty", "");
  c.StoreItem("default.empty", "filled");
  c.StoreItem("set", "mine");
  c.StoreItem("default.set", "theirs");
  // With the fallback on, an item that is present but empty counts as missing: "empty" gives
  // "filled". An item with a value of its own wins over its default, and the caller's "x" is used
  // only when neither is there.
  const struct {
    bool on;
    const char* name;
    const char* want;
  } kCases[] = {
      {true, "qx.nextform", "search.htm"},
      {false, "qx.nextform", "x"},
      {true, "empty", "filled"},
      {false, "empty", ""},
      {true, "set", "mine"},
      {false, "set", "mine"},
      {true, "nodefault", "x"},
  };
  for (const auto& k : kCases) {
    c.SetTryDefault(k.on);
    EXPECT_STREQ(c.GetItem(k.name, "x"), k.want) << k.name << " on=" << k.on;
    // The form with one argument does not use the "default." items: "qx.nextform" stays null even
    // with the fallback on.
    EXPECT_EQ(c.GetItem(k.name) != nullptr,
              std::string(k.name) != "qx.nextform" && std::string(k.name) != "nodefault")
        << k.name;
  }
}

TEST(CoreConfig, NumbersReadAndStored) {
  core_Config c;
  c.StoreItem("n", 42);
  c.StoreItem("neg", -7L);
  c.StoreItem("u", 3u);
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so "7abc" gives 7. Text without a number gives the caller's 99, but "0" is a real
  // value. Too large a number stops at the largest 64-bit long.
  const struct {
    const char* text;
    long want;
  } kCases[] = {
      {"12", 12}, {"  -3", -3}, {"+5", 5}, {"7abc", 7},
      {"", 99},   {"abc", 99},  {"0", 0},  {"99999999999999999999", 9223372036854775807L},
  };
  for (const auto& k : kCases) {
    c.StoreItem("t", k.text);
    // 99L selects the form that returns a number; a string as second argument would select the one
    // that returns text.
    EXPECT_EQ(c.GetItem("t", 99L), k.want) << '"' << k.text << '"';
  }
  EXPECT_STREQ(c.GetItem("n"), "42");
  EXPECT_STREQ(c.GetItem("neg"), "-7");
  EXPECT_EQ(c.GetItem("u", 0), 3);
  EXPECT_EQ(c.GetItem("absent", 5), 5);
}

TEST(CoreConfig, DeletingTheCurrentItemWhileWalkingVisitsEveryOtherItem) {
  // The logout walk: delete some items, keep others, while walking.
  core_Config c;
  for (int i = 0; i < 300; ++i) c.StoreItem(("QX.V" + std::to_string(i)).c_str(), i);
  std::vector<std::string> seen;
  for (const core_ConfigItem* i = c.FirstItem(); i; i = c.NextItem()) {
    // The name is copied first because DeleteItem() below may take away the item `i` points to.
    std::string name = i->GetName();
    seen.push_back(name);
    // substr(4) skips "QX.V". Numbers divisible by 3 stay: 0, 3, up to 297, which makes the 100
    // items counted below.
    if (std::stoi(name.substr(4)) % 3 != 0) c.DeleteItem(name.c_str());
  }
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_EQ(c.Count(), 100u);
  // Inserting after many deletions compacts; the order must survive it.
  for (int i = 0; i < 200; ++i) c.StoreItem(("new" + std::to_string(i)).c_str(), "x");
  // The 100 survivors come first in their old order, then the 200 new ones, so index 100 is
  // "new0".
  std::vector<std::string> names = Names(c);
  ASSERT_EQ(names.size(), 300u);
  EXPECT_EQ(names[0], "QX.V0");
  EXPECT_EQ(names[1], "QX.V3");
  EXPECT_EQ(names[100], "new0");
}

TEST(CoreConfig, InsertingDuringAWalkThatCompactsKeepsTheWalkPosition) {
  core_Config c;
  for (int i = 0; i < 100; ++i) c.StoreItem(("a" + std::to_string(i)).c_str(), "x");
  // Leaves a90 to a99, ten live items behind ninety deleted places.
  for (int i = 0; i < 90; ++i) c.DeleteItem(("a" + std::to_string(i)).c_str());
  std::vector<std::string> seen;
  const core_ConfigItem* i = c.FirstItem();
  seen.push_back(i->GetName());  // a90
  c.StoreItem("late", "y");      // compacts under the walk
  for (i = c.NextItem(); i; i = c.NextItem()) seen.push_back(i->GetName());
  // Ten old items and "late", which was stored after the walk began but is still reached at its
  // end. None is skipped or seen twice.
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0], "a90");
  EXPECT_EQ(seen[1], "a91");
  EXPECT_EQ(seen.back(), "late");
}

TEST(CoreConfig, ValuePointersSurviveGrowthAndCompaction) {
  core_Config c;
  c.StoreItem("keep", "a value long enough to live on the heap, not inline");
  const char* kept = c.GetItem("keep");
  // Each round adds 500 items and deletes them again, so the store grows and shrinks around the
  // one item that stays.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 500; ++i)
      c.StoreItem(("n" + std::to_string(round) + "." + std::to_string(i)).c_str(), i);
    for (int i = 0; i < 500; ++i)
      c.DeleteItem(("n" + std::to_string(round) + "." + std::to_string(i)).c_str());
  }
  // The addresses are compared, not the texts: a caller may hold on to a value's pointer while
  // other items come and go.
  EXPECT_EQ(c.GetItem("keep"), kept);
  EXPECT_STREQ(kept, "a value long enough to live on the heap, not inline");
  EXPECT_EQ(c.Count(), 1u);
}

TEST(CoreConfig, CopyAssignAndSetConfig) {
  core_Config a;
  a.StoreItem("x", "1");
  a.StoreItem("y", "2");
  core_Config b(a);
  b.StoreItem("x", "changed");
  // The copy has its own values, so changing `b` leaves `a` as it was.
  EXPECT_STREQ(a.GetItem("x"), "1");
  core_Config c;
  c.StoreItem("old", "o");
  c = b;
  // Assignment replaces the whole content; "old" is gone and not merged in.
  EXPECT_EQ(Walk(c), "x=changed;y=2;");
  c.SetConfig(&a, true);
  c.StoreItem("z", "3");
  EXPECT_EQ(Walk(c), "x=1;y=2;z=3;");
  // A null source empties the store.
  c.SetConfig(nullptr, false);
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_EQ(c.FirstItem(), nullptr);
  core_Config& alias = a;
  a = alias;  // self-assignment keeps the store
  // Two items also show that "z", stored in `c` after SetConfig(), did not reach `a`.
  EXPECT_EQ(a.Count(), 2u);
}

TEST(CoreConfig, StoringAValueTakenFromTheSameItem) {
  core_Config c;
  c.StoreItem("k", "some long value that is not inline at all, to be sure");
  // The new text lies inside the value being replaced, five characters in, past "some ".
  // StoreItem() has to take its copy before it lets go of the old value.
  c.StoreItem("k", c.GetItem("k") + 5);
  EXPECT_STREQ(c.GetItem("k"), "long value that is not inline at all, to be sure");
}

TEST(CoreConfig, LoadFileReadsNameValueLines) {
  TempDir dir;
  std::string path = dir.Write("a.cfg",
                               "# comment\n"
                               "; another comment\n"
                               "\n"
                               "   \n"
                               "www.port=8000\r\n"
                               "  Name With Blanks  =  padded value  \n"
                               "quoted=\"  kept blanks \"\n"
                               "eq=a=b=c\n"
                               "no equals sign\n"
                               "=no name\n"
                               "empty=\n"
                               "WWW.PORT=8080\n"
                               "last=no newline");
  core_Config c;
  c.StoreItem("before", "b");
  // Lines that cannot be used do not make the load fail; they are only noted in LoadProblems().
  ASSERT_TRUE(c.LoadFile(path.c_str(), 0));
  EXPECT_EQ(Walk(c),
            "before=b;www.port=8080;Name With Blanks=padded value;quoted=  kept blanks ;"
            "eq=a=b=c;empty=;last=no newline;");
  // Comments and blank lines count too, so the numbers match what an editor shows.
  EXPECT_EQ(c.LoadProblems(), "line 9: no \"=\"\nline 10: empty name\n");
}

TEST(CoreConfig, LoadFileThatCannotBeReadChangesNothing) {
  TempDir dir;
  core_Config c;
  c.StoreItem("keep", "1");
  EXPECT_FALSE(c.LoadFile((dir.path() + "/missing.cfg").c_str()));
  EXPECT_FALSE(c.LoadFile(dir.path().c_str()));  // a directory
  EXPECT_FALSE(c.LoadFile(nullptr));
  EXPECT_EQ(Walk(c), "keep=1;");
}

TEST(CoreConfig, LaterLoadsOverrideEarlierOnes) {
  TempDir dir;
  std::string provider = dir.Write("p.cfg", "DD.NAME=Provider\nDD.MAIL=p@example.org\n");
  std::string user = dir.Write("u.cfg", "dd.mail=u@example.org\n");
  core_Config c;
  ASSERT_TRUE(c.LoadFile(provider.c_str()));
  ASSERT_TRUE(c.LoadFile(user.c_str()));
  // The second file writes the name in lower case, yet it replaces the value in place under the
  // spelling of the first.
  EXPECT_EQ(Walk(c), "DD.NAME=Provider;DD.MAIL=u@example.org;");
}

TEST(CoreConfig, ResolveTagValueSplitsPairs) {
  // `advance` counts the characters used up, with the separator: "a=1&" makes 4. Quotes are taken
  // off only when the value starts with one, so mid"dle" keeps its own, and an unclosed quote
  // merely loses its opening mark. A part without '=' is a name with an empty value.
  const struct {
    const char* text;
    char separator;
    const char* name;
    const char* value;
    int advance;  // -1: null returned
  } kCases[] = {
      {"a=1&b=2", '&', "a", "1", 4},
      {"name&rest", '&', "name", "", 5},
      {"q=\"x y\"&z", '&', "q", "x y", 8},
      {"q=\"open&", '&', "q", "open", 8},
      {"q=mid\"dle\"", '&', "q", "mid\"dle\"", 10},
      {"k=a=b", '&', "k", "a=b", 5},
      {"=v", '&', "", "v", 2},
      {"k=", '&', "k", "", 2},
      {"&", '&', "", "", 1},
      {"a=1,b=2", ',', "a", "1", 4},
      {"a=1&b", ',', "a", "1&b", 5},
      {"", '&', "", "", -1},
  };
  for (const auto& k : kCases) {
    // The old content shows that both strings are always set, even for the empty text, where null
    // is returned.
    prString name("junk"), value("junk");
    const char* next = core_Config::ResolveTagValue(k.text, name, value, k.separator);
    EXPECT_STREQ(name, k.name) << k.text;
    EXPECT_STREQ(value, k.value) << k.text;
    if (k.advance < 0) {
      EXPECT_EQ(next, nullptr) << k.text;
    } else {
      // This compares pointers: the result points into the caller's text, at the start of the next
      // pair or at the closing zero.
      EXPECT_EQ(next, k.text + k.advance) << k.text;
    }
  }
  prString n, v;
  EXPECT_EQ(core_Config::ResolveTagValue(nullptr, n, v, '&'), nullptr);
}

TEST(CoreConfig, ResolveTagValueLoopVisitsEveryPairThenStops) {
  const char* text = "a=1&b&c=\"3\"";
  std::vector<std::string> got;
  prString n, v;
  // After the last pair `p` stands on the closing zero. The next call finds an empty text and
  // returns null, which ends the loop.
  for (const char* p = text; (p = core_Config::ResolveTagValue(p, n, v, '&')) != nullptr;) {
    got.push_back(std::string(n) + ":" + std::string(v));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a:1", "b:", "c:3"}));
}

}  // namespace
