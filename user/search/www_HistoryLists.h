// www_HistoryLists.h: the numbered search history as the five persistent
// lists hold it (labels, counts, texts, database identifiers, database
// names), read into entries and written back.
//
// The lists travel in hidden form fields and state files, so a browser can
// send any of them, of any length. Reading never trusts them: the labels
// list decides how many entries there are (at most the cap), a missing
// element of another list takes its default, and the labels are numbered
// again from the entries themselves. Writing always writes the five lists
// from the entries, so they have one element per entry each.
// Invariants of a HistoryLists after Read or any change:
//  (1) every set entry (not a separator, database "0") has the label
//      "#" + its position among the set entries, from 1;
//  (2) a per-database row stands directly before the set entry whose label
//      it repeats;
//  (3) at most Cap() entries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "prim/prString.h"

class core_Config;

// Calls visit(start, length, n) for each "#n" of text that stands outside
// quotes and not inside a word: the references to history sets.
void www_ForEachSetReference(
    const std::string& text,
    const std::function<void(std::size_t, std::size_t, unsigned long)>& visit);

struct www_HistoryEntry {
  static constexpr const char* kSeparatorText = "Searches and records below from: ";
  std::string label;    // "#n", or "-1" for a separator
  long long count = 0;  // -1 for a separator
  std::string text;     // the search text, decoded (a separator: its header)
  std::string dbid;     // "0", or a member's identifier for a per-database row
  std::string dbname;   // "0", or the member's name, decoded

  bool IsSeparator() const { return label == "-1"; }
  bool IsSet() const { return !IsSeparator() && dbid == "0"; }
};

// The variable names of the five lists (the macro's attributes may rename
// them).
struct www_HistoryListNames {
  prString labels{"qx.searchhistory.labels.p"};
  prString counts{"qx.searchhistory.counts.p"};
  prString list{"qx.searchhistory.list.p"};
  prString dbid{"qx.searchhistory.dbid.p"};
  prString dbname{"qx.searchhistory.dbname.p"};
};

class www_HistoryLists {
 public:
  static constexpr long kDefaultCap = 1000;
  explicit www_HistoryLists(long cap = kDefaultCap);

  // Reads the lists from `vars` (see the file comment).
  void Read(const core_Config& vars, const www_HistoryListNames& names);
  // Stores the five lists into `vars`.
  void Write(core_Config& vars, const www_HistoryListNames& names) const;

  const std::vector<www_HistoryEntry>& Entries() const { return entries_; }
  long Cap() const { return cap_; }
  bool Full() const { return static_cast<long>(entries_.size()) >= cap_; }
  // The number of set entries.
  unsigned long CountSets() const;
  // The text of set n (from 1); null when there is none.
  const www_HistoryEntry* Set(unsigned long n) const;
  bool LastIsSeparator() const { return entries_.empty() || entries_.back().IsSeparator(); }

  // Appends a separator with the header text; false when full.
  bool AddSeparator(const std::string& header);
  // Appends a per-database row for the set that the next AddSet makes.
  bool AddMemberRow(long long count, const std::string& text, const std::string& dbid,
                    const std::string& dbname);
  // Appends a set; its number, or 0 when full.
  unsigned long AddSet(long long count, const std::string& text);
  // Removes the sets with these numbers (and their per-database rows), then
  // separators that no longer stand after a set, and numbers the rest again.
  // The texts of the sets that stay keep meaning what they meant: "#n" of a
  // set that stays is renumbered, "#n" of a removed set is replaced by
  // resolved(n) (its text, resolved, in parentheses).
  void RemoveSets(const std::vector<unsigned long>& numbers,
                  const std::function<std::string(unsigned long)>& resolved);

 private:
  void Renumber();

  long cap_;
  std::vector<www_HistoryEntry> entries_;
};
