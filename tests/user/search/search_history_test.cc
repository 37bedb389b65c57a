// Searching through the macros: field-limited searches and their counts,
// the numbered history over several requests, combining, retyping and
// removing ticked sets, separators when the database choice changes, the
// report of a bad search, and the record sources other families read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "coreapi/core_Search.h"
#include "coreapi/core_SearchHistory.h"
#include "tests/user/SiteFixture.h"
#include "user/search/www_ResultSets.h"

namespace {

using dbclient_test::Definition;
using dbclient_test::kRecords;

// Runs searches and history operations as a series of requests and checks the variables they leave
// behind. A helper collects the session's persistent variables, adds the new request's own values
// and starts a request with both; the macros then read and rewrite those variables. The numbered
// history travels from request to request in this way, in its five parallel lists. Some tests skip
// the macros and ask the session for the records of the current search or of a numbered set.
const char kOtherRecords[] =
    "AN: B1\nTI: Ships and the sea\nAU: Hall, Ann\nPY: 2001\n\n"
    "AN: B2\nTI: Harbour cats\nAU: Hall, Ann\nPY: 2003\n\n";

// The site has three databases, and ONE is selected at the start. TWO adds one record with both
// "harbour" and "cats", for counts per database, and THREE has titles that repeat a word, for
// ranking.
class Searching : public SiteFixture {
 protected:
  void SetUp() override {
    MakeSite({{"one.qdb", Definition("ONE"), kRecords},
              {"two.qdb", Definition("TWO"), kOtherRecords},
              {"three.qdb", Definition("THREE"),
               "AN: C1\nTI: Verdi Verdi Verdi\n\nAN: C2\nTI: Verdi and others\n\n"
               "AN: C3\nTI: Nothing\n\n"}},
             "");
    Choose("ONE");
  }
  // The persistent variables, carried to the next request as the state
  // files carry them.
  std::vector<std::pair<std::string, std::string>> Persistent() {
    std::vector<std::pair<std::string, std::string>> out;
    // The walk keeps its place inside the configuration object, as NextItem takes no position, so
    // nothing else may walk the same items during the loop.
    core_Config& c = session_;
    for (const core_ConfigItem* i = c.FirstItem(); i; i = c.NextItem()) {
      std::string name = i->GetName();
      // The length test leaves out a bare ".p", which has no name before the suffix.
      if (name.size() > 2 && (name.ends_with(".p") || name.ends_with(".P")))
        out.emplace_back(name, i->GetValue());
    }
    return out;
  }
  void Next(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    // The persistent variables have to be collected before NewRequest replaces the request they
    // belong to. The new values go after them, and the later pair of a name wins: Search relies on
    // this, because the previous QX.SEARCH.VALUE.P is carried along as well.
    auto keep = Persistent();
    keep.insert(keep.end(), extra.begin(), extra.end());
    NewRequest(keep);
  }
  void Choose(const char* ids) {
    Set("QX.DBID.P", ids);
    // This variable ends in ".p" and would otherwise be carried into the next request beside a
    // selection it was not made for.
    session_.DeleteItem("qx.dbindex.p");
  }
  // One request that searches `text` and records it.
  void Search(const std::string& text) {
    Next({{"QX.SEARCH.VALUE.P", text}});
    Expand("[QX_MACRO]qx.searchhistory.build ADDTOHISTORY=\"YES\"[/QX_MACRO]");
  }
  // One request that submits the history form.
  void Operate(const char* operation, const std::vector<std::string>& ticks,
               const char* logical = nullptr) {
    // The empty search value replaces the one carried over from the last search, so the request
    // holds the ticked operation and no typed text.
    std::vector<std::pair<std::string, std::string>> extra = {
        {"qx.searchhistory.operator", operation}, {"QX.SEARCH.VALUE.P", ""}};
    for (const std::string& t : ticks) extra.emplace_back("qx.searchhistory.use" + t, "on");
    // Without an operator the ticked sets are joined with AND. The name does not end in ".p", so a
    // choice made in one request is not carried to the next.
    if (logical) extra.emplace_back("qx.searchhistory.logical.operator", logical);
    Next(extra);
    Expand("[QX_MACRO]qx.searchhistory.build[/QX_MACRO]");
  }
  std::string Labels() { return Var("qx.searchhistory.labels.p"); }
  std::string Counts() { return Var("qx.searchhistory.counts.p"); }
  std::string Texts() { return Var("qx.searchhistory.list.p"); }
};

TEST_F(Searching, FieldLimitedSearchesCountWhatTheFieldHolds) {
  struct Case {
    const char* text;
    const char* count;
  } cases[] = {
      {"cats", "2"},        {"cats in TI", "1"},    {"cats in AB", "2"},
      {"smith in AU", "1"}, {"smith in TI", "0"},   {"PY > 1990", "2"},
      {"cat* in TI", "2"},  {"cats NOT dogs", "1"}, {"opera OR dogs", "2"},
  };
  for (const Case& c : cases) {
    Next({{"QX.SEARCH.VALUE.P", c.text}});
    EXPECT_EQ(c.text, Expand("[QX_MACRO]QX.RECORD.SEARCH[/QX_MACRO]"));
    EXPECT_EQ(c.count, Var("qx.search.counts.p")) << c.text;
    // A search without hits is not an error: "smith in TI" leaves qx.search.good empty, but the
    // message variable checked next stays empty too.
    EXPECT_EQ(std::string(c.count) == "0" ? "" : "1", Var("qx.search.good")) << c.text;
    EXPECT_EQ("", Var("qx.search.invalid_message.p")) << c.text;
    // No hits: the text is there to be shown again.
    EXPECT_EQ(std::string(c.count) == "0" ? c.text : "", Var("qx.search.invalid_message.raw_text"));
  }
}

TEST_F(Searching, SearchesAreNumberedInTheOrderTheyWereMade) {
  Search("cats");
  Search("dogs");
  Search("opera");
  EXPECT_EQ("#1,#2,#3", Labels());
  EXPECT_EQ("2,1,1", Counts());
  EXPECT_EQ("cats|dogs|opera", Texts());
  // A 0 in both database lists marks a row that counts for the whole selection and not for one
  // database.
  EXPECT_EQ("0,0,0", Var("qx.searchhistory.dbid.p"));
  EXPECT_EQ("0|0|0", Var("qx.searchhistory.dbname.p"));
  EXPECT_EQ("opera", Var("qx.top.most.search"));
  // The same text again directly is the same set.
  Search("opera");
  EXPECT_EQ("#1,#2,#3", Labels());
}

// Combining records the new set although the form's macro does not ask for ADDTOHISTORY. The
// search refers to sets by number, so #4 is stored as "#1 AND #3" and not as their texts.
TEST_F(Searching, CombiningTickedSetsRunsAndRecordsTheCombination) {
  Search("cats");
  Search("dogs");
  Search("cat*");
  Operate("COMBINE", {"#1", "#3"});
  EXPECT_EQ("#1 AND #3", Var("qx.search.value.p"));
  EXPECT_EQ("#1,#2,#3,#4", Labels());
  EXPECT_EQ("2,1,2,2", Counts());
  EXPECT_EQ("cats|dogs|cat*|%231%20AND%20%233", Texts());

  // The operator is accepted in lower case and written in capitals. The one record with dogs is
  // also in #4, so taking #4 away leaves 0.
  Operate("COMBINE", {"#2", "#4"}, "not");
  EXPECT_EQ("#2 NOT #4", Var("qx.search.value.p"));
  EXPECT_EQ("0", Counts().substr(Counts().rfind(',') + 1));
  // An operator word the language does not know joins with AND.
  Operate("COMBINE", {"#1", "#2"}, "XOR");
  EXPECT_EQ("#1 AND #2", Var("qx.search.value.p"));
}

// Unlike combining, retyping joins the texts of the sets and not their numbers: ticking #1 and #3
// gives "cats OR opera". The result goes to the search box variable, while the search value stays
// empty and the history keeps its three sets.
TEST_F(Searching, RetypingPutsTheTextsInTheSearchBoxAndRunsNothing) {
  Search("cats");
  Search("dogs");
  Search("opera");
  Operate("RETYPE", {"#1", "#3"}, "OR");
  EXPECT_EQ("cats OR opera", Var("qx.search.term.p"));
  EXPECT_EQ("", Var("qx.search.value.p"));
  EXPECT_EQ("#1,#2,#3", Labels());
  EXPECT_EQ("", Var("qx.top.most.search"));
}

// With set 1 gone, "#1 OR #2" becomes "(cats) OR #1": the removed set is written out in
// parentheses, and dogs has moved from 2 to 1. The combination itself is now #2, which the search
// below uses.
TEST_F(Searching, RemovingSetsNumbersTheRestAgain) {
  Search("cats");
  Search("dogs");
  Search("#1 OR #2");
  Operate("REMOVE", {"#1"});
  EXPECT_EQ("#1,#2", Labels());
  EXPECT_EQ("dogs|(cats)%20OR%20%231", Texts());
  // The renumbered reference still finds what it found.
  Next({{"QX.SEARCH.VALUE.P", "#2"}});
  Expand("[QX_MACRO]QX.RECORD.SEARCH[/QX_MACRO]");
  EXPECT_EQ("2", Var("qx.search.counts.p"));
}

TEST_F(Searching, ATypedOperatorInsideTheParenthesisMovesInFront) {
  Search("cats");
  Search("(OR dogs) opera");
  EXPECT_EQ("OR (dogs) opera", Var("QX.SEARCH.VALUE.P"));
}

// A separator names the selection being left, so the first one says ONE although TWO has just been
// chosen. The change to both databases adds the separator for TWO. The change back to ONE follows
// with no search in between and adds none, so the next search becomes #3 directly after it.
TEST_F(Searching, ChangingTheDatabasesAddsOneSeparator) {
  Search("cats");
  Choose("TWO");
  Search("cats");
  Choose("ONE,TWO");
  Next();
  Expand("[QX_MACRO]qx.searchhistory.build[/QX_MACRO]");
  Choose("ONE");
  Next();
  Expand("[QX_MACRO]qx.searchhistory.build[/QX_MACRO]");
  EXPECT_EQ("#1,-1,#2,-1", Labels());
  EXPECT_EQ("2,-1,1,-1", Counts());
  EXPECT_EQ(
      "cats|Searches%20and%20records%20below%20from%3A%20ONE%20database|cats|"
      "Searches%20and%20records%20below%20from%3A%20TWO%20database",
      Texts());
  Search("dogs");
  EXPECT_EQ("#1,-1,#2,-1,#3", Labels());
}

// Intermediate results record the parts first: cats has 3 hits over both databases and harbour has
// 1. The combination is set 3, with a row of 0 for ONE, a row of 1 for TWO and last its own row
// with the total 1. Both settings end in ".p", so they survive the new request that Search starts.
TEST_F(Searching, PerDatabaseRowsAndIntermediateResults) {
  Choose("ONE,TWO");
  Next({{"qx.show.results.by.db.p", "1"}, {"qx.show.intermediate.results.p", "1"}});
  Search("cats AND harbour");
  EXPECT_EQ("#1,#2,#3,#3,#3", Labels());
  EXPECT_EQ("3,1,0,1,1", Counts());
  EXPECT_EQ("0,0,ONE,TWO,0", Var("qx.searchhistory.dbid.p"));
  EXPECT_EQ("0|0|ONE%20database|TWO%20database|0", Var("qx.searchhistory.dbname.p"));
}

TEST_F(Searching, ABadSearchIsReportedWithItsSpanMarkedAndEscaped) {
  Next({{"QX.SEARCH.VALUE.P", "<img src=x onerror=alert(1)> AND"}});
  Expand("[QX_MACRO]qx.searchhistory.build ADDTOHISTORY=\"YES\"[/QX_MACRO]");
  EXPECT_NE("", Var("qx.search.invalid_message.p"));
  EXPECT_EQ("", Var("qx.search.good"));
  std::string html = Var("qx.search.invalid_message.html_text");
  // The typed tag must appear escaped, while the mark around the faulty span must be real markup,
  // so "<B>" is looked for unescaped.
  EXPECT_EQ(std::string::npos, html.find("<img")) << html;
  EXPECT_NE(std::string::npos, html.find("&lt;")) << html;
  EXPECT_NE(std::string::npos, html.find("<B>")) << html;
  EXPECT_EQ("", Labels());  // not recorded

  Next({{"QX.SEARCH.VALUE.P", "cats in XX"}});
  Expand("[QX_MACRO]QX.RECORD.SEARCH[/QX_MACRO]");
  // For a field the database does not have, this variable holds the reason; for a search without
  // hits it holds the search text.
  EXPECT_EQ("Not a valid field in the database", Var("qx.search.invalid_message.raw_text"));
  EXPECT_NE("", Var("qx.search.invalid_message.p"));
}

// "_SEARCH" gives the current search, the same object www_CurrentSearch returns, and "_SEARCH#1"
// gives history set 1. A number beyond the history or an unknown ending gives null, so a caller
// has to test the pointer.
TEST_F(Searching, TheRecordSourcesGiveTheCurrentSearchAndHistorySets) {
  Search("cats");
  Search("dogs");
  core_RecordArray* current = session_.GetRecordArray("_SEARCH");
  ASSERT_NE(nullptr, current);
  EXPECT_EQ(1u, current->CountRecords());
  EXPECT_EQ(current, www_CurrentSearch(&session_));
  core_RecordArray* first = session_.GetRecordArray("_SEARCH#1");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2u, first->CountRecords());
  EXPECT_EQ(nullptr, session_.GetRecordArray("_SEARCH#9"));
  EXPECT_EQ(nullptr, session_.GetRecordArray("_SEARCHX"));
  core_SearchHistory* history = www_SearchHistoryOf(&session_);
  ASSERT_NE(nullptr, history);
  EXPECT_EQ(2u, history->CountSets());

  // The next request reuses the search over its own open of the selection.
  Next();
  // No macro has been expanded in this request. Asking for the current search is enough to get it,
  // with the text "dogs" carried over from the last one.
  core_Search* again = www_CurrentSearch(&session_);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1u, again->CountRecords());
  EXPECT_EQ("dogs", std::string(again->GetSearch()));
  EXPECT_NE(nullptr, (*again)[0].GetDatabase());
}

TEST_F(Searching, RelevanceIsAnOrderBesideRecordOrder) {
  Choose("THREE,ONE");
  Next({{"QX.SEARCH.VALUE.P", "verdi OR cats"}});
  core_RecordArray* records = session_.GetRecordArray("_SEARCH");
  ASSERT_NE(nullptr, records);
  ASSERT_EQ(5u, records->CountRecords());
  // The lambda captures the pointer by reference, so after a new request `records` has to be
  // fetched again before order() is called.
  auto order = [&] {
    std::string out;
    for (unsigned long i = 0; i < records->CountRecords(); ++i)
      out += std::string((*records)[i].GetAccession()) + " ";
    return out;
  };
  // Record order: database by database, newest first.
  EXPECT_EQ("C2 C1 A3 A2 A1 ", order());
  // The search text is carried over, so this request changes the order and nothing else.
  Next({{"qx.search.order.p", "relevance"}});
  records = session_.GetRecordArray("_SEARCH");
  ASSERT_NE(nullptr, records);
  EXPECT_EQ(5u, records->CountRecords());
  std::string ranked = order();
  // The title that says it three times comes before the one that says it
  // once; every record is still there.
  EXPECT_LT(ranked.find("C1"), ranked.find("C2")) << ranked;
  EXPECT_LT(ranked.find("A2"), ranked.find("A1")) << ranked;
  // Membership needs its own check: find gives npos, the largest value, for a missing record, and
  // the comparisons above would still hold if C2 or A1 were absent.
  for (const char* an : {"A1", "A2", "A3", "C1", "C2"})
    EXPECT_NE(std::string::npos, ranked.find(an)) << ranked;
  // Any other value keeps record order.
  Next({{"qx.search.order.p", "record"}});
  records = session_.GetRecordArray("_SEARCH");
  EXPECT_EQ("C2 C1 A3 A2 A1 ", order());
}

TEST_F(Searching, AFullHistoryRecordsNoMore) {
  // With room for two entries, the third search leaves the lists as they were and sets a warning
  // on the session.
  env_.GetConfiguration()->StoreItem("qx.history.max.entries", "2");
  Search("cats");
  Search("dogs");
  Search("opera");
  EXPECT_EQ("#1,#2", Labels());
  EXPECT_NE("", std::string(session_.GetWarning()));
}

// The selection is first carried over as empty and then deleted, so the macro meets a request with
// no selection variable and gives an empty text.
TEST_F(Searching, NoSelectionNoSearch) {
  Choose("");
  Next({{"QX.SEARCH.VALUE.P", "cats"}});
  session_.DeleteItem("QX.DBID.P");
  EXPECT_EQ("", Expand("[QX_MACRO]QX.RECORD.SEARCH[/QX_MACRO]"));
}

}  // namespace

namespace {

// A list name a browser chooses may not be a protected one: the history
// goes to the default lists instead.
TEST_F(Searching, ListNamesFromTheBrowserPassTheStoreGuard) {
  // LABELS=chosen is written without quotes, so the list name is the value of the variable
  // `chosen`, here the name of a server setting. The new label must turn up in the default list,
  // and that setting must not receive "#1".
  Next({{"QX.SEARCH.VALUE.P", "cats"}, {"chosen", "www.connection.volumepath"}});
  Expand("[QX_MACRO]qx.searchhistory.build LABELS=chosen ADDTOHISTORY=\"YES\"[/QX_MACRO]");
  EXPECT_EQ("#1", Labels());
  EXPECT_NE("#1", Var("www.connection.volumepath"));
}

}  // namespace
