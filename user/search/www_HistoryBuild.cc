// www_HistoryBuild.cc: "qx.searchhistory.build": the history of the request
// made from the lists, the ticked sets combined, retyped or removed, the
// separator on a database change, and the current search recorded.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_FindParser.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_SearchHistory.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/search/www_SearchHelper.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Turns one request into an updated search history. The macro at the end settles the list names
// and calls BuildHistory, whose first call on a helper reads the lists, fills the core history
// object in the same order, applies the ticked sets and notes a database change; later calls go
// straight to recording. Record runs the current search and appends its parts to lists_ and
// history_ together, since the set numbers of the two must agree. Removals come last, while the
// old numbers still hold, and force the history object to be built anew.
std::string Upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The operator that joins ticked sets; only the language's operator words.
std::string LogicalOperator(www_Session* s) {
  std::string op = Upper(s->GetItem("qx.searchhistory.logical.operator", "AND"));
  for (const char* known : {"AND", "OR", "NOT", "WITH", "NEAR"}) {
    if (op == known) return op;
  }
  // The word is spliced into the search text, so an unknown one becomes AND instead of being
  // passed on.
  return "AND";
}

// A setting of zero or below counts as no setting and gives the default of 1000.
long HistoryCap(www_Session* s) {
  long cap = s->Setting("qx.history.max.entries", www_HistoryLists::kDefaultCap);
  return cap > 0 ? cap : www_HistoryLists::kDefaultCap;
}

std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

std::string Decoded(const char* text) {
  prString out = www_Variables::UrlDecoded(text ? text : "");
  return std::string(out, out.GetSize());
}

}  // namespace

void www_SearchHelper::BuildHistory(const www_HistoryListNames& names, bool addToHistory) {
  www_Session* s = Session();
  core_Database* db = s->GetDatabaseSet();
  // Leaving before built_ is set lets a later call still do the first-time work.
  if (!db) return;
  bool record = false;
  std::string operation = Upper(s->GetItem("qx.searchhistory.operator", ""));
  if (!built_) {
    built_ = true;
    names_ = names;
    lists_ = www_HistoryLists(HistoryCap(s));
    lists_.Read(*s, names);
    history_ = std::make_unique<core_SearchHistory>(db);
    sets_.clear();

    // The ticked sets.
    std::string op = LogicalOperator(s);
    // With #1 and #3 ticked and OR chosen this becomes "#1 OR #3"; for RETYPE the two texts are
    // joined the same way. REMOVE leaves it empty, so the request goes on below as if nothing were
    // ticked.
    std::string built;
    for (const www_HistoryEntry& e : lists_.Entries()) {
      if (!e.IsSet()) continue;
      std::string tick = "qx.searchhistory.use" + e.label;
      if (s->GetItem(tick.c_str())) {
        if (operation == "REMOVE") {
          // Read has renumbered the labels, so a set's label is "#" and digits: "#3" gives 3.
          removals_.push_back(std::stoul(e.label.substr(1)));
        } else {
          if (!built.empty()) built += " " + op + " ";
          built += operation == "RETYPE" ? e.text : e.label;
        }
      }
      // Sets about to be removed are loaded too, because references to them are resolved through
      // this object. The lists mark an unknown count with a negative number, the core with its own
      // constant.
      history_->AddSearch(
          e.text.c_str(), "",
          e.count < 0 ? core_RecordArray::kUnknownCount : static_cast<unsigned long>(e.count));
    }

    if (built.empty()) {
      std::string text = search_text::MoveLeadingOperator(s->GetItem("QX.SEARCH.VALUE.P", ""));
      s->StoreItem("QX.SEARCH.VALUE.P", text);
      record = !text.empty() && addToHistory;
    } else if (operation == "RETYPE") {
      // The joined texts go back as a term to edit, and record stays false.
      s->StoreItem("qx.search.term.p", built);
      s->StoreItem("qx.search.value.p", "");
      s->StoreItem("qx.sefriendly.p", "");
    } else {
      s->StoreItem("qx.search.value.p", built);
      record = operation == "COMBINE";
    }

    // A separator where the database choice changed.
    std::string header = www_HistoryEntry::kSeparatorText;
    header += db->Count() == 1 ? db->GetMember(0)->GetName() : "Multiple Databases";
    std::string dbid = s->GetItem("qx.dbid.p", "");
    const char* prev = s->GetItem("qx.searchhistory.prev.dbid.p", "");
    // With no earlier choice stored there is nothing to separate from; the present one is just
    // remembered.
    if (!*prev) {
      s->StoreItem("qx.searchhistory.prev.dbid.p", dbid);
      s->StoreItem("qx.searchhistory.prev.dbname.p", Encoded(header));
    } else if (dbid != prev) {
      // The separator carries the header saved for the databases being left, as it is appended
      // after their sets: going from A to B adds a line naming A. An empty list, or one that ends
      // in a separator, gets none.
      if (!lists_.LastIsSeparator())
        lists_.AddSeparator(Decoded(s->GetItem("qx.searchhistory.prev.dbname.p", "")));
      s->StoreItem("qx.searchhistory.prev.dbid.p", dbid);
      s->StoreItem("qx.searchhistory.prev.dbname.p", Encoded(header));
    }
    // Stored before recording, because Record returns without writing when the search has a parse
    // error or an unknown count.
    lists_.Write(*s, names_);
  } else {
    record = addToHistory && s->GetItem("QX.SEARCH.VALUE.P", "")[0];
  }
  std::string value = s->GetItem("QX.SEARCH.VALUE.P", "");
  if (record && std::find(recorded_.begin(), recorded_.end(), value) == recorded_.end()) {
    // Noted before Record runs, so a repeated call with the same value neither adds it twice nor
    // retries a search that failed.
    recorded_.push_back(value);
    Record();
  }
  if (!removals_.empty()) {
    // Record has only appended, so the ticked numbers still name the same sets. The callback
    // resolves through the old history object, which must live until RebuildHistoryObject replaces
    // it.
    core_SearchHistory* history = history_.get();
    lists_.RemoveSets(removals_, [history](unsigned long n) {
      prString text = history->ResolveReferbacksAddParenthesis(("#" + std::to_string(n)).c_str());
      return std::string(text, text.GetSize());
    });
    // The remaining sets have moved up, so numbers kept here would hit other sets on the next
    // call.
    removals_.clear();
    lists_.Write(*s, names_);
    RebuildHistoryObject();
  }

  s->StoreItem("qx.top.most.search", "");
  if (operation != "RETYPE" && !*s->GetItem("qx.search.invalid_message.p", "") &&
      !lists_.Entries().empty() && !lists_.Entries().back().IsSeparator()) {
    s->StoreItem("qx.top.most.search", lists_.Entries().back().text);
  }
}

// Needed after a removal: the old object still counts the removed sets, and "#2" would mean
// different sets in it and in the lists.
void www_SearchHelper::RebuildHistoryObject() {
  core_Database* db = Session()->GetDatabaseSet();
  sets_.clear();
  history_ = std::make_unique<core_SearchHistory>(db);
  for (const www_HistoryEntry& e : lists_.Entries()) {
    if (!e.IsSet()) continue;
    history_->AddSearch(
        e.text.c_str(), "",
        e.count < 0 ? core_RecordArray::kUnknownCount : static_cast<unsigned long>(e.count));
  }
}

// Expects BuildHistory to have set up lists_ and history_. A search that did not run, did not
// parse or has no known count adds nothing.
void www_SearchHelper::Record() {
  www_Session* s = Session();
  core_Search* search = RunSearch();
  if (!search || search->GetParseError()) return;
  if (search->CountRecords() == core_RecordArray::kUnknownCount) return;
  core_Database* selection = s->GetDatabaseSet();
  bool intermediate = s->IsTrue("qx.show.intermediate.results.p", false);
  core_FindParser parser(selection, intermediate);
  if (!parser.Parse(*search)) return;
  bool byDb = s->GetItem("qx.show.results.by.db.p", 0L) != 0 && selection->Count() > 1;
  for (unsigned long i = 0; i < parser.Count(); ++i) {
    std::string text = parser.GetText(i);
    const auto& entries = lists_.Entries();
    // The same text again directly after its set is that set.
    if (!entries.empty() && entries.back().IsSet() && entries.back().text == text) continue;
    bool last = i + 1 == parser.Count();
    // Parts recorded before the cap was reached stay and are written below.
    if (lists_.Full()) {
      s->SetWarning("The search history is full: remove searches from it to record more.");
      break;
    }
    // The rows go in before their set, because AddMemberRow labels them with the number that the
    // next AddSet takes.
    if (last && byDb) {
      for (unsigned long m = 0; m < selection->Count(); ++m) {
        core_Database* member = selection->GetMember(m);
        lists_.AddMemberRow(parser.GetMemberCount(i, m), text, member->GetId(), member->GetName());
      }
    }
    unsigned long count = parser.GetCount(i);
    // AddSet gives 0 when the lists are full; skipping the core history then keeps both numberings
    // equal.
    if (lists_.AddSet(count, text)) history_->AddSearch(text.c_str(), search->GetFriendly(), count);
  }
  lists_.Write(*s, names_);
}

const prString& QxSearchHistoryBuild(const char* callText, www_MacroHelper* helper) {
  auto* self = static_cast<www_SearchHelper*>(helper);
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_HistoryListNames names;
  // The lists are written back: a name the store guard refuses (a browser
  // choosing a protected name) keeps the default.
  auto name = [&](const char* attribute, prString* target) {
    prString given = a->GetText(attribute, *target);
    if (support::MayStore(a.get(), attribute, given)) *target = given;
  };
  name("LABELS", &names.labels);
  name("COUNTS", &names.counts);
  name("LIST", &names.list);
  name("DBID", &names.dbid);
  name("DBNAME", &names.dbname);
  bool add = Upper(a->GetString("ADDTOHISTORY", "")) == "YES";
  self->BuildHistory(names, add);
  helper->Output() = "";
  return helper->Output();
}
