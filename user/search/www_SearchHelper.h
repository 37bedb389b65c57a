// www_SearchHelper.h: the macro group "Search Macros": the current search
// over the opened selection, the numbered search history, thesaurus terms,
// suggestions and saved histories.
//
// One helper per process. What it keeps:
//  - the current search: made on first use, kept from request to request
//    and run again only when its text or its selection changes (each
//    request opens its selection anew; the search is pointed at the new
//    open and keeps its results while the members are the same);
//  - the history of the request (core_SearchHistory over the selection),
//    made from the five history lists the first time a request asks;
//  - the searches of single history sets that other families asked for in
//    this request.
// Other families use www_ResultSets.h rather than this class.
// Invariants:
//  (1) history_, sets_ and the lists belong to the request being handled:
//      ResetForRequest drops them;
//  (2) built_ is true once the history was built in this request; it is
//      built at most once per request, and a text is recorded at most once
//      per request, so a page built twice records a search once (a page
//      may still record several texts, as rerunning a saved history does).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "user/macro/www_MacroHelper.h"
#include "user/search/www_HistoryLists.h"
#include "user/search/www_SearchText.h"

class core_Search;
class core_SearchHistory;
class core_RecordArray;

class www_SearchHelper : public www_MacroHelper {
 public:
  explicit www_SearchHelper(www_Session* session);
  ~www_SearchHelper() override;

  // The record source "_SEARCH" (the current search, in the order
  // "qx.search.order.p" asks for) and "_SEARCH#n" (set n of the history).
  core_RecordArray* GetRecordArray(const char* sourceName) override;
  void ResetForRequest() override;

  // The current search, run when needed (see the .cc for the rules); null
  // without a search text or a selection.
  core_Search* RunSearch();
  // The history of this request, built with the default lists when no
  // "qx.searchhistory.build" ran yet; null without a selection.
  core_SearchHistory* History();
  // A search for set n (from 1) of the history, over the selection; run
  // when its records or count are asked for. Null when there is no such
  // set. Owned by the helper until the end of the request.
  core_Search* HistorySet(unsigned long n);
  // The lists as this request read or changed them.
  const www_HistoryLists& Lists() const { return lists_; }

  // "qx.searchhistory.build" with the given list names; `addToHistory`
  // records the current search. Runs once per request (see invariant 2).
  void BuildHistory(const www_HistoryListNames& names, bool addToHistory);
  // Forgets the current search and the history (the group's clearing).
  void Clear();

 private:
  void Record();
  void RebuildHistoryObject();

  std::unique_ptr<core_Search> current_;
  std::string currentKey_;      // selection identifiers and resolved text
  search_text::Report report_;  // the current search's outcome
  std::unique_ptr<core_SearchHistory> history_;
  std::vector<std::unique_ptr<core_Search>> sets_;
  www_HistoryLists lists_;
  www_HistoryListNames names_;           // the lists this request reads
  std::vector<unsigned long> removals_;  // ticked sets to remove
  bool built_ = false;
  std::vector<std::string> recorded_;  // texts recorded in this request
};

// Registry factory: helper 4 of the fixed search order.
www_MacroHelper* NewSearchHelper(www_Session* session);

// The session's search helper (null when none is registered).
www_SearchHelper* www_FindSearchHelper(www_Session* session);
