// www_SearchHelper.cc: the group's macro table, the record sources and the
// per-request state.
#include "user/search/www_SearchHelper.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "coreapi/core_Search.h"
#include "coreapi/core_SearchHistory.h"
#include "user/search/www_ResultSets.h"
#include "user/search/www_SearchMacros.h"
#include "user/session/www_Session.h"

namespace {

// Registers the macros of the group and hands out searches as record arrays, by name or through
// the typed functions at the end. The table ties each macro name to its handler and ends with a
// null row; saving and editing share one handler. Both routes to a history set pass through
// History, which builds the history on first use. ResetForRequest drops what belongs to one
// request, while the current search survives it until Clear.
const MacroTableRow kTable[] = {
    {"qx.asl.list", QxAslList},
    {"qx.asl.refine_list", QxAslRefineList},
    {"QX.RECORD.SEARCH", QxRecordSearch},
    {"qx.term.definition", QxTermDefinition},
    {"qx.term.prepare_detail", QxTermPrepareDetail},
    {"qx.term.permuted_list", QxTermPermutedList},
    {"qx.searchhistory.build", QxSearchHistoryBuild},
    {"qx.load.history_list", QxLoadHistoryList},
    {"qx.load.history_desc", QxLoadHistoryDesc},
    {"qx.save.history_list", QxSaveHistoryList, MacroEffect::kSideEffects},
    {"qx.edit.history_list", QxSaveHistoryList, MacroEffect::kSideEffects},
    {"qx.delete.history_list", QxDeleteHistoryList, MacroEffect::kSideEffects},
    {"qx.rename.history_list", QxRenameHistoryList, MacroEffect::kSideEffects},
    {"qx.date.setup", QxDateSetup},
    {"qx.add.dashes", QxAddDashes},
    {"qx.hist.unique", QxHistUnique},
    {nullptr, nullptr},
};

constexpr char kSource[] = "_SEARCH";

}  // namespace

www_SearchHelper::www_SearchHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Search Macros");
  SetRecordSource(kSource);
  AddEntries(kTable);
}

www_SearchHelper::~www_SearchHelper() = default;

core_RecordArray* www_SearchHelper::GetRecordArray(const char* sourceName) {
  // Compares the first 7 characters, without the terminating zero and without regard to case. What
  // follows must be nothing or "#" and a number, so "_SEARCHES" is refused below.
  if (!sourceName || strncasecmp(sourceName, kSource, sizeof kSource - 1) != 0) return nullptr;
  const char* rest = sourceName + sizeof kSource - 1;
  if (!*rest) {
    core_Search* search = RunSearch();
    if (search) {
      // The order is not part of the search's key, so it is set on every fetch, even when
      // RunSearch returned kept results.
      bool relevance = strcasecmp(Session()->GetItem("qx.search.order.p", ""), "relevance") == 0;
      search->SetOrder(relevance ? core_Search::Order::kRelevance : core_Search::Order::kRecord);
    }
    return search;
  }
  if (*rest != '#' || !rest[1]) return nullptr;
  char* end = nullptr;
  unsigned long n = std::strtoul(rest + 1, &end, 10);
  // Anything after the digits refuses the name, as in "_SEARCH#3x". A 0 or a number too large is
  // turned down by HistorySet.
  if (*end) return nullptr;
  return HistorySet(n);
}

void www_SearchHelper::ResetForRequest() {
  // The selection closes after every request: nothing may keep pointing
  // into it except the current search, which is pointed at the next
  // request's selection before it is used.
  sets_.clear();
  // Dropped after sets_, whose searches were given a pointer to this history.
  history_.reset();
  lists_ = www_HistoryLists();
  removals_.clear();
  built_ = false;
  recorded_.clear();
}

core_SearchHistory* www_SearchHelper::History() {
  // If "qx.searchhistory.build" ran earlier in the request, its lists stand and this does nothing.
  // The false keeps a mere look at the history from recording the current search.
  if (!built_) BuildHistory(www_HistoryListNames(), false);
  return history_.get();
}

core_Search* www_SearchHelper::HistorySet(unsigned long n) {
  core_SearchHistory* history = History();
  if (!history || n < 1 || n > history->CountSets()) return nullptr;
  const char* text = history->GetSetText(n);
  if (!text) return nullptr;
  core_Database* db = Session()->GetDatabaseSet();
  if (!db) return nullptr;
  auto search = std::make_unique<core_Search>(db, text);
  search->SetHistory(history);
  // Each call adds a new search, even for the same n. The vector holds pointers, so searches
  // handed out earlier stay where they are when it grows.
  sets_.push_back(std::move(search));
  return sets_.back().get();
}

void www_SearchHelper::Clear() {
  ResetForRequest();
  current_.reset();
  // The key goes together with the search it describes, so the next RunSearch starts from nothing.
  currentKey_.clear();
  report_ = search_text::Report();
  Session()->DeleteItem("_searchhistory");
}

www_MacroHelper* NewSearchHelper(www_Session* session) { return new www_SearchHelper(session); }

www_SearchHelper* www_FindSearchHelper(www_Session* session) {
  if (!session) return nullptr;
  for (const auto& helper : session->Helpers()) {
    if (auto* search = dynamic_cast<www_SearchHelper*>(helper.get())) return search;
  }
  return nullptr;
}

core_Search* www_CurrentSearch(www_Session* session) {
  www_SearchHelper* helper = www_FindSearchHelper(session);
  // Unlike GetRecordArray with "_SEARCH", this does not set the order; the search keeps the one it
  // last had.
  return helper ? helper->RunSearch() : nullptr;
}

core_SearchHistory* www_SearchHistoryOf(www_Session* session) {
  www_SearchHelper* helper = www_FindSearchHelper(session);
  return helper ? helper->History() : nullptr;
}

core_Search* www_HistorySet(www_Session* session, unsigned long n) {
  www_SearchHelper* helper = www_FindSearchHelper(session);
  return helper ? helper->HistorySet(n) : nullptr;
}
