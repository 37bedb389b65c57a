// core_Array.cc: a vector of borrowed pointers.
#include "coreapi/core_Array.h"

#include <algorithm>

// Holds an ordered list of untyped pointers, which are only stored, compared and passed to the
// caller's compare function. A bad index gives null or false, and a failed search gives -1.
// BinarySearch relies on an earlier Sort with the same compare and direction; later changes
// through Add, Insert or Set can break that order.
core_Array::core_Array(std::size_t capacity) { items_.reserve(capacity); }

void* core_Array::operator[](std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

bool core_Array::Set(std::size_t index, void* item) {
  if (index >= items_.size()) return false;
  items_[index] = item;
  return true;
}

std::size_t core_Array::Add(void* item) {
  items_.push_back(item);
  return items_.size() - 1;
}

bool core_Array::Insert(std::size_t index, void* item) {
  // An index equal to the size is accepted and appends.
  if (index > items_.size()) return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
  return true;
}

bool core_Array::Delete(std::size_t index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void core_Array::Sort(Compare compare, bool descending) {
  if (compare == nullptr) return;
  std::stable_sort(items_.begin(), items_.end(), [&](const void* a, const void* b) {
    // Swapping the arguments, not negating the answer, keeps equal items in their original order
    // in both directions.
    return descending ? compare(b, a) < 0 : compare(a, b) < 0;
  });
}

long core_Array::BinarySearch(const void* key, Compare compare, bool descending) const {
  if (compare == nullptr) return -1;
  std::size_t low = 0, high = items_.size();
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    int c = compare(key, items_[mid]);
    // For key 5 in {9, 8, 5}, comparing with 8 gives a negative, flipped here so that the search
    // moves right.
    if (descending) c = -c;
    if (c == 0) {
      // The first of equal items, so that results do not depend on the size.
      while (mid > low && compare(key, items_[mid - 1]) == 0) --mid;
      return static_cast<long>(mid);
    }
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return -1;
}

long core_Array::Find(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<long>(it - items_.begin());
}

void core_Array::RemoveDuplicates(Compare compare) {
  if (compare == nullptr || items_.size() < 2) return;
  // Sort positions by value; within a run of equal items the stable sort
  // keeps the earliest position first, and that one stays.
  std::vector<std::size_t> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare(items_[a], items_[b]) < 0; });
  std::vector<bool> drop(items_.size(), false);
  for (std::size_t i = 1; i < order.size(); ++i) {
    // The inner loop stops on the next run's first item and ++i steps past it, so i - 1 is a run
    // start again. For sorted a a b b, order[1] and order[3] are dropped.
    std::size_t runStart = i - 1;
    while (i < order.size() && compare(items_[order[runStart]], items_[order[i]]) == 0) {
      drop[order[i]] = true;
      ++i;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // kept never exceeds i, so no unread item is overwritten.
    if (!drop[i]) items_[kept++] = items_[i];
  }
  items_.resize(kept);
}
