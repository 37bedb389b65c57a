// core_SearchHistory: the numbered sets of a session's searches over one
// selection, in the order they were made. Set n is the n-th entry, except
// that an entry with the same text as the entry just before it belongs to
// that entry's set (the per-database rows of one set).
// The history made last is Current() until it is destroyed; searches
// without a history of their own resolve "#n" against it.
#ifndef COREAPI_CORE_SEARCHHISTORY_H
#define COREAPI_CORE_SEARCHHISTORY_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Search.h"
#include "coreapi/prStringArray.h"
#include "prim/prRange.h"

class core_SearchHistory {
 public:
  explicit core_SearchHistory(core_Database* db);
  ~core_SearchHistory();
  core_SearchHistory(const core_SearchHistory&) = delete;
  core_SearchHistory& operator=(const core_SearchHistory&) = delete;

  static core_SearchHistory* Current();

  // Takes ownership; the search resolves its references against this
  // history from now on.
  void Add(core_Search* search);
  // Adds a search over the history's database with that count, not run.
  core_Search* AddSearch(const char* text, const char* friendly, unsigned long count);
  unsigned long Count() const { return entries_.size(); }
  // Entry i (from 0), null when out of range.
  core_Search* GetSearch(unsigned long i) const;
  core_Database* GetDatabase() const { return db_; }
  // The number of sets, and the text of set n (from 1; null when none).
  unsigned long CountSets() const;
  const char* GetSetText(unsigned long n) const;
  // The set number of an entry of this history, 0 when it is none.
  unsigned long SetNumberOf(const core_Search* search) const;

  // Deletes the entries at the positions of the range, counted from 1 like
  // the sets. Later entries move up and sets are numbered again; texts that
  // referred to a deleted or moved set are left as they are.
  void Delete(prMultipleRange& positions);

  // text with every "#n" (outside quotes) naming a set of this history
  // replaced by that set's text, itself resolved, in parentheses. A set
  // only refers to sets before it; others are left as written.
  prString ResolveReferbacksAddParenthesis(const char* text) const;
  // The steps text is built from: the sets it refers to, directly or not,
  // each once and resolved, earlier sets first; then text resolved.
  prStringArray GetCapsuleHistory(const char* text) const;

  // For core_Search: text resolved against the sets before set `before`
  // (all sets when 0).
  std::string Resolve(const std::string& text, unsigned long before) const;

 private:
  std::vector<unsigned long> SetStarts() const;  // entry index of each set
  void References(const std::string& text, unsigned long before,
                  std::vector<unsigned long>& out) const;

  core_Database* db_;
  std::vector<std::unique_ptr<core_Search>> entries_;
};

#endif
