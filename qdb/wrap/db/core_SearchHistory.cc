// core_SearchHistory.cc: set numbering and the resolution of "#n".
#include "coreapi/core_SearchHistory.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// Resolved texts longer than this are not expanded further: a chain of sets
// each naming the one before twice would otherwise double at every step.
constexpr std::size_t kMaxResolvedBytes = 65536;

// The histories now alive, oldest first, as plain pointers that own nothing. The constructor and
// destructor keep the list in step, and Current reads its last element.
std::vector<core_SearchHistory*>& Live() {
  static std::vector<core_SearchHistory*> live;
  return live;
}

// The cast matters: std::isalnum is undefined for negative values, which bytes above 127 have
// where char is signed.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls visit(start, length, n) for each "#n" outside quotes.
template <typename Visit>
void ForEachReference(const std::string& text, Visit visit) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    // An apostrophe after a word character, as in "don't", does not open a quotation. A quotation
    // left open runs to the end of the text and hides any reference in it.
    if (c == '"' || (c == '\'' && (i == 0 || !WordChar(text[i - 1])))) {
      quote = c;
      continue;
    }
    // A "#" directly after a word character belongs to that word, so "C#1" holds no reference.
    if (c != '#' || (i > 0 && WordChar(text[i - 1]))) continue;
    std::size_t j = i + 1;
    unsigned long n = 0;
    // Takes at most nine digits, which keeps n within 32 bits.
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - i <= 9) {
      n = n * 10 + static_cast<unsigned long>(text[j] - '0');
      ++j;
    }
    if (j == i + 1) continue;
    visit(i, j - i, n);
    // Stops on the last digit, so that the loop's increment lands just behind the reference.
    i = j - 1;
  }
}

}  // namespace

core_SearchHistory::core_SearchHistory(core_Database* db) : db_(db) { Live().push_back(this); }

core_SearchHistory::~core_SearchHistory() { std::erase(Live(), this); }

// The most recently created history still alive, or null when there is none. Destroying it makes
// the one before it current again.
core_SearchHistory* core_SearchHistory::Current() {
  return Live().empty() ? nullptr : Live().back();
}

// Takes ownership of the search and ties it to this history, so that its references resolve here
// and not in whichever history is current.
void core_SearchHistory::Add(core_Search* search) {
  if (!search) return;
  search->SetHistory(this);
  entries_.emplace_back(search);
}

// Adds a search whose record count is already known, so it can be listed without being run. The
// returned pointer remains owned by the history.
core_Search* core_SearchHistory::AddSearch(const char* text, const char* friendly,
                                           unsigned long count) {
  auto* s = new core_Search(db_, text, friendly);
  s->SetResults(count);
  Add(s);
  return s;
}

core_Search* core_SearchHistory::GetSearch(unsigned long i) const {
  return i < entries_.size() ? entries_[i].get() : nullptr;
}

// Finds the entry index at which each set begins. Neighbouring entries with the same text form one
// set: "a", "a", "b", "a" gives 0, 2, 3. The last "a" is a new set because only direct neighbours
// are compared.
std::vector<unsigned long> core_SearchHistory::SetStarts() const {
  std::vector<unsigned long> starts;
  for (unsigned long i = 0; i < entries_.size(); ++i) {
    bool sameAsBefore =
        i > 0 && std::string_view(entries_[i]->GetSearch()) == entries_[i - 1]->GetSearch();
    if (!sameAsBefore) starts.push_back(i);
  }
  return starts;
}

unsigned long core_SearchHistory::CountSets() const { return SetStarts().size(); }

// Set numbers start at 1; zero or a number past the last set gives null. The text belongs to the
// entry.
const char* core_SearchHistory::GetSetText(unsigned long n) const {
  std::vector<unsigned long> starts = SetStarts();
  if (n == 0 || n > starts.size()) return nullptr;
  return entries_[starts[n - 1]]->GetSearch();
}

// Counts sets by the same rule as SetStarts, and the two must agree. It returns 0 for a search not
// held here, which Resolve takes as leave to refer to every set.
unsigned long core_SearchHistory::SetNumberOf(const core_Search* search) const {
  unsigned long set = 0;
  for (unsigned long i = 0; i < entries_.size(); ++i) {
    bool sameAsBefore =
        i > 0 && std::string_view(entries_[i]->GetSearch()) == entries_[i - 1]->GetSearch();
    if (!sameAsBefore) ++set;
    if (entries_[i].get() == search) return set;
  }
  return 0;
}

// Positions count entries from 1, not sets. Flags are collected first, so repeated or unordered
// positions do no harm and those out of range are ignored. Later sets may get new numbers, since
// numbering follows the remaining entries.
void core_SearchHistory::Delete(prMultipleRange& positions) {
  std::vector<std::unique_ptr<core_Search>> kept;
  unsigned long n = positions.Sum();
  std::vector<bool> drop(entries_.size(), false);
  for (unsigned long k = 0; k < n; ++k) {
    std::uint32_t p = positions.GetEntry(k);
    if (p >= 1 && p <= entries_.size()) drop[p - 1] = true;
  }
  for (unsigned long i = 0; i < entries_.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(entries_[i]));
  }
  entries_ = std::move(kept);
}

std::string core_SearchHistory::Resolve(const std::string& text, unsigned long before) const {
  std::vector<unsigned long> starts = SetStarts();
  // The highest set the text may name: before 3 allows sets 1 and 2, before 0 allows all.
  unsigned long limit =
      before == 0 ? starts.size() : std::min<unsigned long>(before - 1, starts.size());
  std::map<unsigned long, std::string> memo;
  // Sets resolve in number order, each against the ones before it.
  auto resolveOne = [&](const std::string& t, unsigned long upto) {
    std::string out;
    std::size_t last = 0;
    ForEachReference(t, [&](std::size_t start, std::size_t length, unsigned long n) {
      // A reference not replaced stays in the text as typed, because last does not move past it.
      if (n == 0 || n > upto || out.size() > kMaxResolvedBytes) return;
      auto it = memo.find(n);
      if (it == memo.end()) return;
      out.append(t, last, start - last);
      // The parentheses keep the set together: with set 1 as "cat OR dog", "#1 AND food" becomes
      // "(cat OR dog) AND food".
      out += "(" + it->second + ")";
      last = start + length;
    });
    out.append(t, last, std::string::npos);
    return out;
  };
  // Only the sets the text needs, directly or not: marked from the text
  // backwards (a set refers only to sets before it), resolved forwards.
  std::vector<bool> needed(limit + 1, false);
  auto mark = [&](const std::string& t, unsigned long upto) {
    ForEachReference(t, [&](std::size_t, std::size_t, unsigned long n) {
      if (n >= 1 && n <= upto) needed[n] = true;
    });
  };
  mark(text, limit);
  // Going downwards, a set has been marked by all later sets that need it before its own turn
  // comes.
  for (unsigned long n = limit; n >= 1; --n) {
    if (needed[n]) mark(entries_[starts[n - 1]]->GetSearch(), n - 1);
  }
  for (unsigned long n = 1; n <= limit; ++n) {
    // Going upwards, everything set n refers to is already in memo.
    if (needed[n]) memo[n] = resolveOne(entries_[starts[n - 1]]->GetSearch(), n - 1);
  }
  return resolveOne(text, limit);
}

prString core_SearchHistory::ResolveReferbacksAddParenthesis(const char* text) const {
  return prString(Resolve(text ? text : "", 0).c_str());
}

// Collects the sets a text depends on, directly or through other sets, each once and after those
// it needs itself. If set 3 is "#1 AND #2", the text "#3" gives 1, 2, 3. The recursion ends
// because each step allows only numbers below n.
void core_SearchHistory::References(const std::string& text, unsigned long before,
                                    std::vector<unsigned long>& out) const {
  unsigned long sets = CountSets();
  unsigned long limit = before == 0 ? sets : std::min(before - 1, sets);
  ForEachReference(text, [&](std::size_t, std::size_t, unsigned long n) {
    if (n == 0 || n > limit || std::find(out.begin(), out.end(), n) != out.end()) return;
    References(GetSetText(n), n, out);
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  });
}

// Returns the needed sets in ascending order, each fully resolved against the sets before it, and
// the resolved text itself last. A text without references gives one string.
prStringArray core_SearchHistory::GetCapsuleHistory(const char* text) const {
  std::string t = text ? text : "";
  std::vector<unsigned long> sets;
  References(t, 0, sets);
  std::sort(sets.begin(), sets.end());
  prStringArray out(sets.size() + 1);
  for (unsigned long n : sets) out.Add(prString(Resolve(GetSetText(n), n).c_str()));
  out.Add(prString(Resolve(t, 0).c_str()));
  return out;
}
