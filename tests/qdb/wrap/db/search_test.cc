// Searches, the search history, search parts, records and record arrays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_FindParser.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_RecordSorter.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_SearchHistory.h"
#include "prim/prRange.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// The accession numbers of an array's records, in order.
std::string Accessions(core_RecordArray& array) {
  std::string out;
  for (unsigned long i = 0; i < array.GetCount(); ++i) {
    // The blank goes in front of every record but the first. The std::string around the accession
    // is needed because + cannot join two plain character pointers.
    out += (out.empty() ? "" : " ") + std::string(array[i].GetAccession());
  }
  return out;
}

// Two databases are opened in two ways: alpha_ is ALPHA alone, both_ has ALPHA as member 0 and
// BETA as member 1. The members are declared in order of dependence, so the databases are
// destroyed before the list that made them, and the volume goes last.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA"), dbclient_test::kRecords);
    volume_.Add("b.qdb", Definition("BETA"),
                "AN: B1\nTI: Cats of Rome\nAU: Rossi, Anna\nPY: 2003\n\n"
                "AN: B2\nTI: Roman opera\nAU: Bianchi, Carlo\nPY: 1999\n\n");
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
    list_ = std::make_unique<core_LocalDBList>(nullptr, 0);
    alpha_.reset(list_->CreateDB("ALPHA"));
    both_.reset(list_->CreateDB("ALPHA,BETA"));
    ASSERT_NE(alpha_, nullptr);
    ASSERT_NE(both_, nullptr);
  }
  dbclient_test::Volume volume_;
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
  std::unique_ptr<core_LocalDBList> list_;
  std::unique_ptr<core_Database> alpha_, both_;
};

TEST_F(SearchTest, CountsAndRecordsMemberByMemberNewestFirst) {
  // The order is by member first, then newest first within it: cat* gives A2 and A1 from ALPHA
  // before B1 from BETA, although B1 has the latest year of all. A search that finds nothing is no
  // parse error.
  struct Case {
    const char* search;
    unsigned long count;
    const char* accessions;
  } cases[] = {
      {"cat*", 3, "A2 A1 B1"},
      {"opera* in TI", 2, "A3 B2"},
      {"PY > 1990 AND PY < 2000", 3, "A3 A2 B2"},
      {"cats NOT dogs", 2, "A1 B1"},
      {"nothing", 0, ""},
  };
  for (const Case& c : cases) {
    core_Search search(both_.get(), c.search, "friendly");
    EXPECT_EQ(search.CountRecords(), c.count) << c.search;
    EXPECT_EQ(Accessions(search), c.accessions) << c.search;
    EXPECT_EQ(search.GetParseError(), nullptr) << c.search;
  }
  core_Search search(both_.get(), "cat*");
  // The member counts add up to the total, 2 + 1 = 3. An index past the last member gives 0.
  EXPECT_EQ(search.GetMemberCount(0), 2u);
  EXPECT_EQ(search.GetMemberCount(1), 1u);
  EXPECT_EQ(search.GetMemberCount(2), 0u);
  EXPECT_EQ(search.GetDatabase(), both_.get());
  // A record names the member it came from, while the search names the combined database.
  EXPECT_EQ(search[0].GetDatabase(), both_->GetMember(0));
  EXPECT_EQ(search[99].GetDatabase(), nullptr);  // out of range: an empty record
}

TEST_F(SearchTest, AParseErrorGivesItsTextStartAndLength) {
  struct Case {
    const char* search;
    // Starts count characters from 0 and point at the part that is wrong: the AND that lacks a
    // right side, the parenthesis never closed, the unknown field name.
    unsigned long start;
  } cases[] = {{"cat AND", 4}, {"(cat", 0}, {"cat in NOSUCH", 7}};
  for (const Case& c : cases) {
    core_Search search(alpha_.get(), c.search);
    EXPECT_EQ(search.CountRecords(), 0u) << c.search;
    core_SearchError* error = search.GetParseError();
    ASSERT_NE(error, nullptr) << c.search;
    EXPECT_STRNE(static_cast<const char*>(error->GetAll(nullptr)), "") << c.search;
    EXPECT_EQ(error->GetStart(), c.start) << c.search;
  }
}

TEST_F(SearchTest, SetSearchAndSetDatabaseRunItAgain) {
  core_Search search(alpha_.get(), "cat*");
  EXPECT_EQ(search.CountRecords(), 2u);
  search.SetSearch("opera*", "opera");
  EXPECT_STREQ(search.GetSearch(), "opera*");
  EXPECT_STREQ(search.GetFriendly(), "opera");
  EXPECT_EQ(search.CountRecords(), 1u);
  // The search text stays and only the database changes, so opera* goes from A3 alone to A3 and
  // B2.
  search.SetDatabase(both_.get());
  EXPECT_EQ(search.CountRecords(), 2u);
  // NewCopy hands over an object the caller must delete, hence the unique_ptr.
  std::unique_ptr<core_RecordArray> copy(search.NewCopy());
  EXPECT_EQ(Accessions(*copy), "A3 B2");
}

TEST_F(SearchTest, HistoryEntriesKeepTheirCountUntilRunAndReferbacksResolve) {
  core_SearchHistory history(both_.get());
  EXPECT_EQ(core_SearchHistory::Current(), &history);
  // No search here finds 42 records, so getting 42 back below proves that the stored count is used
  // and nothing was run.
  core_Search* first = history.AddSearch("cat*", "", 42);
  history.AddSearch("cat*", "", 2);  // the per-database row of set 1
  history.AddSearch("PY > 1990", "", 4);
  EXPECT_EQ(history.Count(), 3u);
  // Three entries make two sets, because the second entry repeats the text of set 1 and takes no
  // number. Set 2 is therefore the third entry.
  EXPECT_EQ(history.CountSets(), 2u);
  EXPECT_STREQ(history.GetSetText(2), "PY > 1990");
  EXPECT_EQ(first->CountRecords(), 42u);  // not run

  // Each referback is replaced by the text of its set in parentheses, which keeps that text
  // together as one operand. A # inside a word is no referback.
  struct Case {
    const char* text;
    const char* resolved;
  } cases[] = {
      {"#1 AND #2", "(cat*) AND (PY > 1990)"},
      {"#3 OR #1", "#3 OR (cat*)"},                 // no set 3: left as written
      {"\"#1\" AND #2", "\"#1\" AND (PY > 1990)"},  // not inside quotes
      {"abc#1", "abc#1"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(static_cast<const char*>(history.ResolveReferbacksAddParenthesis(c.text)),
                 c.resolved)
        << c.text;
  }
  // A search of this request finds the history and runs as the next set.
  core_Search next(both_.get(), "#1 AND #2");
  // cat* finds A2, A1 and B1. A1 is not later than 1990, which leaves two.
  EXPECT_EQ(next.CountRecords(), 2u);
  EXPECT_EQ(Accessions(next), "A2 B1");
}

TEST_F(SearchTest, CapsuleHistoryListsTheStepsEarliestFirst) {
  core_SearchHistory history(alpha_.get());
  history.AddSearch("cat*", "", 2);
  history.AddSearch("#1 AND PY > 1990", "", 1);
  // The query refers to set 2, which itself refers to set 1, so the steps come out in order of
  // need, each fully resolved, with the query last. Parentheses nest once per level.
  prStringArray steps = history.GetCapsuleHistory("#2 OR opera");
  ASSERT_EQ(steps.Count(), 3u);
  EXPECT_STREQ(static_cast<const char*>(steps[0]), "cat*");
  EXPECT_STREQ(static_cast<const char*>(steps[1]), "(cat*) AND PY > 1990");
  EXPECT_STREQ(static_cast<const char*>(steps[2]), "((cat*) AND PY > 1990) OR opera");
  // A query without referbacks is its own single step, and the unrelated history stays out.
  EXPECT_EQ(history.GetCapsuleHistory("dogs").Count(), 1u);
}

TEST_F(SearchTest, DeletingEntriesNumbersTheSetsAgain) {
  core_SearchHistory history(alpha_.get());
  history.AddSearch("cat*", "", 2);
  history.AddSearch("dogs", "", 1);
  history.AddSearch("opera*", "", 1);
  prMultipleRange positions;
  // Positions count from 1 here: 1 removes cat*, and 9 lies past the three entries and removes
  // nothing. The remaining sets move up, so dogs becomes set 1.
  ASSERT_TRUE(positions.Insert("1,9", 0, 100));
  history.Delete(positions);
  ASSERT_EQ(history.Count(), 2u);
  EXPECT_STREQ(history.GetSetText(1), "dogs");
  EXPECT_STREQ(history.GetSetText(2), "opera*");
}

TEST_F(SearchTest, ReferbacksThatDoubleAtEveryStepStayBounded) {
  core_SearchHistory history(alpha_.get());
  history.AddSearch("cat*", "", 2);
  // Each set names the one before it twice, so set k stands for 2^(k-1) copies of cat*. Written
  // out in full, set 40 would need 2^39 copies, hence the limit on the resolved size below.
  for (int i = 1; i < 40; ++i) {
    std::string t = "#" + std::to_string(i) + " OR #" + std::to_string(i);
    history.AddSearch(t.c_str(), "", 2);
  }
  prString resolved = history.ResolveReferbacksAddParenthesis("#40");
  EXPECT_LT(resolved.GetSize(), 200000u);
}

TEST_F(SearchTest, TheFindParserGivesPartsWithCounts) {
  // With false the query is one part, with true each operand is a part and the combination follows
  // as the last one.
  core_FindParser whole(both_.get(), false);
  ASSERT_TRUE(whole.Parse("cat* AND PY > 1990"));
  ASSERT_EQ(whole.Count(), 1u);
  EXPECT_EQ(whole.GetCount(0), 2u);

  core_FindParser parts(both_.get(), true);
  ASSERT_TRUE(parts.Parse("cat* AND PY > 1990"));
  ASSERT_EQ(parts.Count(), 3u);
  EXPECT_STREQ(parts.GetText(0), "cat*");
  EXPECT_EQ(parts.GetCount(0), 3u);
  EXPECT_STREQ(parts.GetText(1), "PY > 1990");
  EXPECT_EQ(parts.GetCount(1), 4u);
  // Of the 3 and 4 records of the operands, A2 and B1 are in both, one in each member.
  // GetMemberCount takes the part first and the member second.
  EXPECT_EQ(parts.GetCount(2), 2u);
  EXPECT_EQ(parts.GetMemberCount(2, 0), 1u);
  EXPECT_EQ(parts.GetMemberCount(2, 1), 1u);
  // A failed parse also drops the parts of the successful one before it.
  EXPECT_FALSE(parts.Parse("cat AND"));
  EXPECT_EQ(parts.Count(), 0u);
}

TEST_F(SearchTest, RecordsFollowTheirFieldListAndMarkup) {
  core_Search search(alpha_.get(), "opera*");
  ASSERT_EQ(search.CountRecords(), 1u);
  // Fields come in the order of the list, and a trailing comma adds none. An unknown name gives no
  // fields rather than all of them. In the last row the part after the colon limits a field to one
  // database: the record is from ALPHA, so AB stays and TI goes.
  struct Case {
    const char* list;
    const char* fields;
  } cases[] = {
      {"", "TI AU PY AB AN "},  // every field not hidden
      {"AU|TI", ""},            // not a list of ours: nothing
      {"AU,TI,", "AU TI "},
      {"BIB", "TI AU "},
      {"*A", "TI AU PY AN "},
      {"NOSUCH", ""},
      {"AB:ALPHA,TI:OTHER", "AB "},  // per set identifier
  };
  for (const Case& c : cases) {
    search.SetFieldList(c.list);
    core_Record& r = search[0];
    std::string names;
    for (unsigned long i = 0; i < r.CountFields(); ++i)
      names += std::string(r[i].GetShortName()) + " ";
    EXPECT_EQ(names, c.fields) << c.list;
  }
  search.SetFieldList("TI");
  search.SetMarkupLevel(484);
  core_Record& r = search[0];
  // The suffix UL is needed: a plain 0 could also be a null pointer and would be ambiguous with
  // the lookup by name. At this markup level the searched word comes back between escape marks, at
  // level 0 as plain text.
  EXPECT_STREQ(r[0UL].GetText(), "\x1bHOperatic\x1bh masterpieces");
  EXPECT_STREQ(r.GetCurrent().GetShortName(), "TI");
  EXPECT_STREQ(r[0UL].GetLongName(), "Title");
  EXPECT_EQ(r[0UL].AtValidField(), 1);
  // A field index out of range gives a field that says it is not valid, as does an unknown name
  // below.
  EXPECT_EQ(r[5UL].AtValidField(), 0);
  r.SetMarkupLevel(0);
  EXPECT_STREQ(static_cast<const char*>(r[0UL].GetAll(nullptr)), "Operatic masterpieces");
  // By name, whatever the field list.
  EXPECT_STREQ(r["AU"].GetText(), "Verdi, Giuseppe");
  EXPECT_EQ(r["AU"].GetRecordNumber(), r.GetNormalizedRecordNumber());
  EXPECT_EQ(r["PY"].AtValidField(), 1);
  EXPECT_EQ(r["NOSUCH"].AtValidField(), 0);
  // A copy is a record of its own.
  core_Record copy = r;
  // The copy's field list changes and r keeps its own, so the two share no such setting.
  copy.SetFieldList("AU");
  EXPECT_STREQ(copy[0UL].GetShortName(), "AU");
  EXPECT_STREQ(r[0UL].GetShortName(), "TI");
}

TEST_F(SearchTest, TheHitsGroupAddsTheFieldsHoldingSearchedWords) {
  core_Search search(alpha_.get(), "house");
  search.SetFieldList("TI,HITS");
  search.SetMarkupLevel(484);
  core_Record& r = search[0];
  // TI comes from the list itself and AB from HITS, since the searched word stands there.
  ASSERT_EQ(r.CountFields(), 2u);
  EXPECT_STREQ(r[1UL].GetShortName(), "AB");
}

TEST_F(SearchTest, TheSorterPresentsTheSameRecordsInSortedOrder) {
  core_Search search(both_.get(), "PY > 1900");
  ASSERT_EQ(search.CountRecords(), 5u);
  // The letter after the comma gives the direction, and PY without one sorts upward. In the first
  // row Bianchi (B2) leads and Verdi (A3) is last.
  struct Case {
    const char* fields;
    const char* order;
  } cases[] = {
      {"AU,a", "B2 A2 B1 A1 A3"},
      {"AU,d", "A3 A1 B1 A2 B2"},
      {"PY,d", "B1 B2 A3 A2 A1"},
      {"PY", "A1 A2 A3 B2 B1"},
  };
  for (const Case& c : cases) {
    core_RecordSorter sorter(&search);
    sorter.SetSortFields(c.fields);
    sorter.SetMarkupLevel(484);
    // Sorts the whole range. The order must come out the same although markup is switched on.
    sorter.Sort(0, sorter.CountRecords());
    EXPECT_EQ(sorter.CountRecords(), 5u);
    EXPECT_EQ(Accessions(sorter), c.order) << c.fields;
  }
  // Without a call to Sort the records keep the order of the search.
  core_RecordSorter unsorted(&search);
  EXPECT_EQ(Accessions(unsorted), Accessions(search));
}

TEST_F(SearchTest, ACachedArrayHoldsTheRecordsAddedToIt) {
  core_Search search(both_.get(), "cat*");
  core_CachedRecordArray cached;
  cached.SetDatabase(both_.get(), nullptr);
  // Records are kept in the order they are added, not in that of the search: its third record goes
  // in first, so B1 precedes A2.
  cached.AddRecord(search[2]);
  cached.AddRecord(search[0]);
  EXPECT_EQ(cached.CountRecords(), 2u);
  EXPECT_EQ(Accessions(cached), "B1 A2");
  EXPECT_EQ(cached.GetDatabase(), both_.get());
  cached.SetFieldList("TI");
  EXPECT_STREQ(cached[0].GetFieldList(), "TI");
}

}  // namespace
