// prStringArray: a growable array of prString with sorting, binary search and
// duplicate removal. Indexes run from 0 to Count()-1; an index out of range
// is refused (false, or an empty text), never undefined.
#ifndef COREAPI_PRSTRINGARRAY_H
#define COREAPI_PRSTRINGARRAY_H

#include <cstddef>
#include <vector>

#include "prim/prString.h"

class prStringArray {
 public:
  // capacity: room reserved up front; the array grows past it as needed.
  explicit prStringArray(std::size_t capacity = 16);

  std::size_t Count() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  // The item at index; out of range gives a shared empty text (reads) or is
  // ignored (Set).
  const prString& operator[](std::size_t index) const;
  const prString& Get(std::size_t index) const { return (*this)[index]; }
  bool Set(std::size_t index, const prString& text);

  // Appends; returns the new item's index.
  std::size_t Add(const prString& text);
  // Inserts before index (index == Count() appends); false when out of range.
  bool Insert(std::size_t index, const prString& text);
  // Removes the item at index; false when out of range.
  bool Delete(std::size_t index);
  // Removes every item; the reserved room is kept.
  void RemoveAll() { items_.clear(); }

  // Byte order (plain text order), ascending or descending; stable.
  void Sort(bool descending = false);
  // In an array sorted with Sort(descending): the index of an item equal to
  // text, or -1.
  long BinarySearch(const prString& text, bool descending = false) const;
  // The index where text would be inserted to keep the order.
  std::size_t InsertionPoint(const prString& text, bool descending = false) const;
  // The first item equal to text, searched linearly; -1 when absent.
  long Find(const prString& text) const;
  // Removes items equal to an earlier one, keeping the first of each.
  void RemoveDuplicates();

  // The items joined by separator.
  prString Join(char separator) const;

 private:
  std::vector<prString> items_;
};

#endif
