// prStringArray.cc: a vector of prString in byte order.
#include "coreapi/prStringArray.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// Keeps a growable list of texts in a vector and edits, sorts, searches and joins it. Comparisons
// go through View, which spans GetSize() chars instead of stopping at a zero byte. InsertionPoint
// and BinarySearch halve the range, so the items must already be in the order that Sort leaves for
// the same direction; Find scans from the front and needs no order.
std::string_view View(const prString& s) { return {static_cast<const char*>(s), s.GetSize()}; }

// Byte order; a shorter text that is a prefix of a longer one comes first.
bool Before(const prString& a, const prString& b) { return View(a) < View(b); }

}  // namespace

prStringArray::prStringArray(std::size_t capacity) { items_.reserve(capacity); }

const prString& prStringArray::operator[](std::size_t index) const {
  // An index past the end yields the shared prNullString, so reading needs no range check by the
  // caller.
  return index < items_.size() ? items_[index] : prNullString;
}

bool prStringArray::Set(std::size_t index, const prString& text) {
  if (index >= items_.size()) return false;
  items_[index] = text;
  return true;
}

std::size_t prStringArray::Add(const prString& text) {
  items_.push_back(text);
  return items_.size() - 1;
}

bool prStringArray::Insert(std::size_t index, const prString& text) {
  // An index equal to the size is accepted here, unlike in Set and Delete, and appends.
  if (index > items_.size()) return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), text);
  return true;
}

bool prStringArray::Delete(std::size_t index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void prStringArray::Sort(bool descending) {
  if (descending) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const prString& a, const prString& b) { return Before(b, a); });
  } else {
    std::stable_sort(items_.begin(), items_.end(), Before);
  }
}

// Gives the place before the first equal text. "b" yields 1 both in {"a","c"} ascending and in
// {"c","a"} descending.
std::size_t prStringArray::InsertionPoint(const prString& text, bool descending) const {
  auto it = descending ? std::lower_bound(
                             items_.begin(), items_.end(), text,
                             [](const prString& a, const prString& b) { return Before(b, a); })
                       : std::lower_bound(items_.begin(), items_.end(), text, Before);
  return static_cast<std::size_t>(it - items_.begin());
}

long prStringArray::BinarySearch(const prString& text, bool descending) const {
  std::size_t at = InsertionPoint(text, descending);
  if (at < items_.size() && View(items_[at]) == View(text)) return static_cast<long>(at);
  return -1;
}

long prStringArray::Find(const prString& text) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (View(items_[i]) == View(text)) return static_cast<long>(i);
  }
  return -1;
}

// Keeps the first of equal texts in the existing order: {"b","a","b"} becomes {"b","a"}. Reserving
// the old capacity keeps it through the swap.
void prStringArray::RemoveDuplicates() {
  std::unordered_set<std::string_view> seen;
  seen.reserve(items_.size());
  std::vector<prString> kept;
  kept.reserve(items_.capacity());
  for (const prString& s : items_) {
    // The views point into items_, which outlive the set.
    if (seen.insert(View(s)).second) kept.push_back(s);
  }
  items_.swap(kept);
}

prString prStringArray::Join(char separator) const {
  prString out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += separator;
    out += items_[i];
  }
  return out;
}
