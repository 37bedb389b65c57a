// prList.h: lists of item pointers. prList is a circular doubly linked list of
// prLinks; prOrdList keeps its items in the order of a comparison function;
// prListIterator walks a list and removes from it; prIndex names a position.
// prOrdListLargeRange / prListIteratorLargeRange are the typed pair for lists
// of prLargeRange (prRange.h).
//
// Invariants:
//  (1) head_ is null exactly when count_ is 0; head_->GetPrev() is the last link.
//  (2) A list that owns its items hands each removed item to DeleteItem
//      (CleanUp, prListIterator::Remove); Get never deletes.
//  (3) prList has no destructor that cleans up: a typed subclass calls
//      CleanUp in its own destructor.
//
// Threads: none; a list and its iterators belong to one thread.
#ifndef NIMBAL_PRIM_PRLIST_H
#define NIMBAL_PRIM_PRLIST_H

class prList;
class prListIterator;
class prLargeRange;

class prLink {
 public:
  explicit prLink(void* item) : next_(nullptr), prev_(nullptr), item_(item) {}
  prLink* GetNext() const { return next_; }
  prLink* GetPrev() const { return prev_; }
  void* GetItem() const { return item_; }
  void SetNext(prLink* link) { next_ = link; }
  void SetPrev(prLink* link) { prev_ = link; }
  prLink& operator=(const prLink&) = default;
  prLink(const prLink&) = default;

 private:
  prLink* next_;
  prLink* prev_;
  void* item_;
};

// A position in a list: the list and one of its links (both null by default).
class prIndex {
 public:
  prIndex() : list_(nullptr), link_(nullptr) {}
  prIndex(const prIndex&) = default;
  prIndex& operator=(const prIndex&) = default;
  bool operator==(const prIndex& other) const {
    return list_ == other.list_ && link_ == other.link_;
  }

 private:
  friend class prList;
  friend class prListIterator;
  prIndex(prList* list, prLink* link) : list_(list), link_(link) {}

  prList* list_;
  prLink* link_;
};

class prList {
 public:
  unsigned Count() const { return count_; }

 protected:
  explicit prList(bool ownsItems) : head_(nullptr), owns_items_(ownsItems), count_(0) {}
  prList(const prList&) = delete;
  // Cleans up, takes the owns flag, then appends CopyItem of every item of
  // other, head first. Self-assignment does nothing.
  prList& operator=(const prList& other);
  ~prList() = default;

  virtual void DeleteItem(void* item) = 0;
  virtual void* CopyItem(void* item) = 0;

  void Insert(void* item);  // becomes the head
  void Append(void* item);  // becomes the last link
  // Before the index's link (becoming the head when that link was the head).
  // REQUIRES: index names a link of this list.
  void Insert(const prIndex& index, void* item);
  // After the index's link. REQUIRES: index names a link of this list.
  void Append(const prIndex& index, void* item);
  // Unlinks the head and returns its item (not deleted); null when empty.
  void* Get();
  // Get until null, deleting each item when the list owns its items. A null
  // item therefore ends the clean-up.
  void CleanUp();

  prLink* Head() const { return head_; }
  bool OwnsItems() const { return owns_items_; }

 private:
  friend class prListIterator;
  friend class prOrdList;

  void LinkBefore(prLink* where, prLink* link);  // where may be null (empty)
  void LinkAfter(prLink* where, prLink* link);
  void Unlink(prLink* link);

  prLink* head_;
  bool owns_items_;
  unsigned count_;
};

// negative: newItem belongs before listItem.
using prCompareFunction = int (*)(void* newItem, void* listItem);

class prOrdList : public prList {
 protected:
  prOrdList(prCompareFunction compare, bool ownsItems) : prList(ownsItems), compare_(compare) {}
  prOrdList(const prOrdList&) = delete;
  // As prList's, also taking the comparison; copies are added with Append.
  prOrdList& operator=(const prOrdList& other);
  ~prOrdList() = default;

  // In order, after the equal items already present (walks from the head).
  void Insert(void* item);
  // The same order as Insert, walking back from the last link: the cheaper
  // choice when items arrive mostly in order.
  void Append(void* item);

  // The comparison used by Insert and Append; a typed subclass may supply it.
  virtual int CompareItems(void* newItem, void* listItem) { return compare_(newItem, listItem); }

 private:
  prCompareFunction compare_;
};

class prListIterator {
 public:
  prListIterator() : before_start_(true), removed_(false), current_(nullptr), list_(nullptr) {}
  explicit prListIterator(prList& list)
      : before_start_(true), removed_(false), current_(nullptr), list_(&list) {}
  prListIterator(const prListIterator&) = default;
  prListIterator& operator=(const prListIterator&) = default;

  void Reset();
  bool Head();  // each move: true when positioned on a link
  bool Tail();
  bool Next();
  bool Prev();
  // Unlinks the current link (deleting its item when the list owns items) and
  // steps back, so that the next Next gives the link after the removed one.
  void Remove();
  bool Valid() const { return current_ != nullptr; }
  unsigned Count() const { return list_ ? list_->count_ : 0; }
  prIndex GetIndex() const { return prIndex(list_, current_); }

 protected:
  void* operator()() const { return current_ ? current_->GetItem() : nullptr; }

 private:
  prLink* Following(prLink* link) const;  // null after the last link

  bool before_start_;
  bool removed_;
  prLink* current_;
  prList* list_;
};

using prLargeRangeCompare = int (*)(prLargeRange* newItem, prLargeRange* listItem);

class prOrdListLargeRange : public prOrdList {
 public:
  prOrdListLargeRange(prLargeRangeCompare compare, bool ownsItems);
  // Owned ranges are copied; the copies are independent.
  prOrdListLargeRange(const prOrdListLargeRange& other);
  prOrdListLargeRange& operator=(const prOrdListLargeRange& other);
  virtual ~prOrdListLargeRange();

  void Insert(prLargeRange* range) { prOrdList::Insert(range); }
  void Append(prLargeRange* range) { prOrdList::Append(range); }
  prLargeRange* Get() { return static_cast<prLargeRange*>(prList::Get()); }

  void DeleteItem(void* item) override;
  void* CopyItem(void* item) override;

 protected:
  int CompareItems(void* newItem, void* listItem) override;

 private:
  prLargeRangeCompare typed_compare_;
};

class prListIteratorLargeRange : public prListIterator {
 public:
  prListIteratorLargeRange() = default;
  explicit prListIteratorLargeRange(prList& list) : prListIterator(list) {}
  prListIteratorLargeRange(const prListIteratorLargeRange&) = default;
  prListIteratorLargeRange& operator=(const prListIteratorLargeRange&) = default;

  // The current range; null when off the list.
  prLargeRange* operator()() const {
    return static_cast<prLargeRange*>(prListIterator::operator()());
  }
  operator prLargeRange*() const { return (*this)(); }
  prLargeRange* operator->() const { return (*this)(); }
};

#endif  // NIMBAL_PRIM_PRLIST_H
