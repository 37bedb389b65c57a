// core_Array: a growable array of borrowed pointers with sorting, binary
// search and duplicate removal by a caller's comparison. The array never owns
// or frees what the pointers name. Indexes run from 0 to Count()-1; an index
// out of range is refused (false, or null), never undefined.
#ifndef COREAPI_CORE_ARRAY_H
#define COREAPI_CORE_ARRAY_H

#include <cstddef>
#include <vector>

class core_Array {
 public:
  // <0, 0, >0 as a comes before, equals or comes after b.
  using Compare = int (*)(const void* a, const void* b);

  explicit core_Array(std::size_t capacity = 16);

  std::size_t Count() const { return items_.size(); }
  void* operator[](std::size_t index) const;
  void* Get(std::size_t index) const { return (*this)[index]; }
  bool Set(std::size_t index, void* item);

  std::size_t Add(void* item);
  bool Insert(std::size_t index, void* item);
  bool Delete(std::size_t index);
  void RemoveAll() { items_.clear(); }

  // Stable sort by compare; descending reverses the order.
  void Sort(Compare compare, bool descending = false);
  // In an array sorted with Sort(compare, descending): the index of an item
  // equal to key, or -1. key is passed as the first argument of compare.
  long BinarySearch(const void* key, Compare compare, bool descending = false) const;
  // The first index holding exactly this pointer, or -1.
  long Find(const void* item) const;
  // Removes items that compare equal to an earlier one, keeping the first.
  void RemoveDuplicates(Compare compare);

 private:
  std::vector<void*> items_;
};

#endif
