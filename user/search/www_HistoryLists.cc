// www_HistoryLists.cc: reading and writing the five history lists.
#include "user/search/www_HistoryLists.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "coreapi/core_Config.h"
#include "weblib/www_Variables.h"

namespace {

// The elements of a list text split at `separator`; an empty text has none.
std::vector<std::string> Split(const char* text, char separator, std::size_t limit) {
  std::vector<std::string> out;
  if (!text || !*text) return out;
  std::string_view rest(text);
  // Stops at the limit and ignores the rest, which bounds the work for an overlong list. Empty
  // elements count, so "a,,b" gives three and positions stay aligned between the lists.
  while (out.size() < limit) {
    std::size_t at = rest.find(separator);
    out.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return out;
}

std::string Decoded(const std::string& text) {
  prString out = www_Variables::UrlDecoded(text.c_str());
  return std::string(out, out.GetSize());
}

// Write joins texts in this form and Read splits before decoding, so a separator character inside
// a text has to be encoded here.
std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

// A count element: decimal digits, or "-1"; anything else reads as 0.
long long ReadCount(const std::string& text) {
  if (text == "-1") return -1;
  // Twelve digits at most keep atoll well inside the range of long long; "+5", "-2" and "12a" give
  // 0.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::atoll(text.c_str());
}

// Returns a reference into v or to dflt, so both must outlive its use; Read keeps its defaults
// static.
const std::string& At(const std::vector<std::string>& v, std::size_t i, const std::string& dflt) {
  return i < v.size() ? v[i] : dflt;
}

}  // namespace

www_HistoryLists::www_HistoryLists(long cap) : cap_(cap > 0 ? cap : kDefaultCap) {}

void www_HistoryLists::Read(const core_Config& vars, const www_HistoryListNames& names) {
  entries_.clear();
  std::size_t limit = static_cast<std::size_t>(cap_);
  std::vector<std::string> labels = Split(vars.GetItem(names.labels, ""), ',', limit);
  std::vector<std::string> counts = Split(vars.GetItem(names.counts, ""), ',', limit);
  std::vector<std::string> texts = Split(vars.GetItem(names.list, ""), '|', limit);
  std::vector<std::string> dbids = Split(vars.GetItem(names.dbid, ""), ',', limit);
  std::vector<std::string> dbnames = Split(vars.GetItem(names.dbname, ""), '|', limit);
  static const std::string kZero = "0";
  static const std::string kEmpty;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    www_HistoryEntry e;
    // The number sent is ignored and Renumber fills in the real one: labels "#1,-1,#9" come out as
    // "#1", "-1" and "#2".
    e.label = labels[i] == "-1" ? "-1" : "#";
    e.text = Decoded(At(texts, i, kEmpty));
    // A separator gets fixed values whatever the other lists hold at its position.
    if (e.IsSeparator()) {
      e.count = -1;
      e.dbid = "0";
      e.dbname = "0";
    } else {
      e.count = ReadCount(At(counts, i, kZero));
      e.dbid = Decoded(At(dbids, i, kZero));
      // IsSet compares with "0" exactly, so an empty identifier has to be turned into it for the
      // entry to count as a set.
      if (e.dbid.empty()) e.dbid = "0";
      e.dbname = e.dbid == "0" ? "0" : Decoded(At(dbnames, i, kZero));
    }
    entries_.push_back(std::move(e));
  }
  Renumber();
}

void www_HistoryLists::Write(core_Config& vars, const www_HistoryListNames& names) const {
  std::string labels, counts, texts, dbids, dbnames;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const www_HistoryEntry& e = entries_[i];
    // The joiner stands before every entry but the first. Without entries all five items become
    // empty, which Split reads back as no elements.
    const char* comma = i ? "," : "";
    const char* bar = i ? "|" : "";
    labels += comma + e.label;
    counts += comma + std::to_string(e.count);
    texts += bar + Encoded(e.text);
    dbids += comma + Encoded(e.dbid);
    dbnames += bar + (e.dbname == "0" ? std::string("0") : Encoded(e.dbname));
  }
  vars.StoreItem(names.labels, labels.c_str());
  vars.StoreItem(names.counts, counts.c_str());
  vars.StoreItem(names.list, texts.c_str());
  vars.StoreItem(names.dbid, dbids.c_str());
  vars.StoreItem(names.dbname, dbnames.c_str());
}

unsigned long www_HistoryLists::CountSets() const {
  return static_cast<unsigned long>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.IsSet(); }));
}

// Finds the set by counting, not by comparing labels; n = 0 matches nothing because k is already 1
// at the first set.
const www_HistoryEntry* www_HistoryLists::Set(unsigned long n) const {
  unsigned long k = 0;
  for (const www_HistoryEntry& e : entries_) {
    if (e.IsSet() && ++k == n) return &e;
  }
  return nullptr;
}

// Does not look at the entry before it; a caller that wants no double separator asks
// LastIsSeparator first.
bool www_HistoryLists::AddSeparator(const std::string& header) {
  if (Full()) return false;
  www_HistoryEntry e;
  e.label = "-1";
  e.count = -1;
  e.text = header;
  e.dbid = "0";
  e.dbname = "0";
  entries_.push_back(std::move(e));
  return true;
}

bool www_HistoryLists::AddMemberRow(long long count, const std::string& text,
                                    const std::string& dbid, const std::string& dbname) {
  if (Full()) return false;
  www_HistoryEntry e;
  // The number the following set will get: with two sets present the row is labelled "#3", and so
  // is the next AddSet.
  e.label = "#" + std::to_string(CountSets() + 1);
  e.count = count;
  e.text = text;
  // A row with "0" or nothing here would pass for a set and shift the numbers after it, so "?"
  // stands in.
  e.dbid = dbid.empty() || dbid == "0" ? "?" : dbid;
  e.dbname = dbname;
  entries_.push_back(std::move(e));
  return true;
}

unsigned long www_HistoryLists::AddSet(long long count, const std::string& text) {
  if (Full()) return 0;
  www_HistoryEntry e;
  // Taken before the entry is appended, since afterwards CountSets would include it.
  unsigned long n = CountSets() + 1;
  e.label = "#" + std::to_string(n);
  e.count = count;
  e.text = text;
  e.dbid = "0";
  e.dbname = "0";
  entries_.push_back(std::move(e));
  return n;
}

void www_ForEachSetReference(
    const std::string& text,
    const std::function<void(std::size_t, std::size_t, unsigned long)>& visit) {
  auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Holds the open quote character, or 0 outside quotes. A quote that is never closed hides the
  // rest of the text.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    // An apostrophe after a word character opens no quote, so in "Crohn's AND #2" the reference is
    // still found.
    if (c == '"' || (c == '\'' && (i == 0 || !wordChar(text[i - 1])))) {
      quote = c;
      continue;
    }
    if (c != '#' || (i > 0 && wordChar(text[i - 1]))) continue;
    std::size_t j = i + 1;
    unsigned long n = 0;
    // At most nine digits are taken, so n fits even a 32-bit unsigned long.
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - i <= 9) {
      n = n * 10 + static_cast<unsigned long>(text[j] - '0');
      ++j;
    }
    // A "#" without digits is plain text.
    if (j == i + 1) continue;
    // The length includes the "#": in "NOT #12" the call is visit(4, 3, 12).
    visit(i, j - i, n);
    // The loop's ++i then continues right after the number.
    i = j - 1;
  }
}

void www_HistoryLists::RemoveSets(const std::vector<unsigned long>& numbers,
                                  const std::function<std::string(unsigned long)>& resolved) {
  if (numbers.empty()) return;
  // Old set number -> new one (0: removed).
  unsigned long total = CountSets();
  // Index 0 is unused. With four sets and number 2 removed the table reads 0, 1, 0, 2, 3.
  std::vector<unsigned long> renumber(total + 1, 0);
  for (unsigned long n = 1, next = 1; n <= total; ++n) {
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) renumber[n] = next++;
  }
  // Texts are rewritten before anything is dropped, while the old numbers still apply; resolved
  // must answer by the old numbers too. With set 2 of 4 removed, "#3 AND #2" becomes "#2 AND " and
  // the resolved text of the old set 2.
  for (www_HistoryEntry& e : entries_) {
    if (e.IsSeparator()) continue;
    std::string out;
    std::size_t copied = 0;
    www_ForEachSetReference(e.text, [&](std::size_t start, std::size_t length, unsigned long n) {
      // A reference to a set that does not exist stays as written; copied is not moved, so the
      // next piece carries it along.
      if (n < 1 || n > total) return;
      out += e.text.substr(copied, start - copied);
      out += renumber[n] ? "#" + std::to_string(renumber[n]) : resolved(n);
      copied = start + length;
    });
    // A replaced reference is at least two characters long, so copied is 0 exactly when nothing
    // was replaced.
    if (copied) e.text = out + e.text.substr(copied);
  }
  std::vector<www_HistoryEntry> kept = std::move(entries_);
  // Sets are counted from the front; mark what goes.
  std::vector<bool> drop(kept.size(), false);
  unsigned long set = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].IsSet()) continue;
    ++set;
    if (std::find(numbers.begin(), numbers.end(), set) == numbers.end()) continue;
    drop[i] = true;
    // Walks back over the per-database rows belonging to this set, until another set or a
    // separator.
    for (std::size_t j = i; j-- > 0 && !kept[j].IsSet() && !kept[j].IsSeparator();) drop[j] = true;
  }
  entries_.clear();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (drop[i]) continue;
    // Checked against what has been kept so far, so a separator whose sets all went disappears, as
    // does one left at the front.
    if (kept[i].IsSeparator() && (entries_.empty() || entries_.back().IsSeparator())) continue;
    entries_.push_back(std::move(kept[i]));
  }
  Renumber();
}

void www_HistoryLists::Renumber() {
  unsigned long n = 0;
  // Per-database rows take the label of the set that follows them; rows
  // that no set follows are dropped.
  std::vector<www_HistoryEntry> out;
  // Rows at the end of out still waiting for their set. A separator or the end of the list cuts
  // them off again.
  std::size_t pendingRows = 0;
  for (www_HistoryEntry& e : entries_) {
    if (e.IsSeparator()) {
      out.resize(out.size() - pendingRows);
      pendingRows = 0;
      out.push_back(std::move(e));
      continue;
    }
    if (!e.IsSet()) {
      ++pendingRows;
      out.push_back(std::move(e));
      continue;
    }
    // The history counts a text repeated directly after its set as that
    // set (core_SearchHistory): the lists do the same.
    if (pendingRows == 0 && !out.empty() && out.back().IsSet() && out.back().text == e.text)
      continue;
    // The set and the rows waiting before it share one number: two rows and a set after "#2" all
    // become "#3".
    std::string label = "#" + std::to_string(++n);
    for (std::size_t k = 0; k < pendingRows; ++k) out[out.size() - 1 - k].label = label;
    pendingRows = 0;
    e.label = label;
    out.push_back(std::move(e));
  }
  out.resize(out.size() - pendingRows);
  entries_ = std::move(out);
}
