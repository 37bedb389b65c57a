// prList.cc: the circular doubly linked list, its ordered form and the
// iterator.
#include "prim/prList.h"

// Keeps items in a ring of links whose last link is head_->GetPrev(), so both ends are reached
// without a walk. Insertions go through LinkBefore or LinkAfter and removals through Unlink, which
// keep count_ in step. LinkBefore sets head_ only for an empty list, so a caller that wants its
// link in front moves head_ itself. Unlink does not free the link; its callers read the item and
// then delete it. An iterator holds a bare link pointer, so the link it stands on may be removed
// only through that iterator.
void prList::LinkBefore(prLink* where, prLink* link) {
  if (where == nullptr) {
    link->SetNext(link);
    link->SetPrev(link);
    head_ = link;
  } else {
    prLink* prev = where->GetPrev();
    link->SetNext(where);
    link->SetPrev(prev);
    prev->SetNext(link);
    where->SetPrev(link);
  }
  ++count_;
}

// Never moves head_: a link added after the last one lands between it and the head, and so becomes
// the new last link.
void prList::LinkAfter(prLink* where, prLink* link) {
  prLink* next = where->GetNext();
  link->SetPrev(where);
  link->SetNext(next);
  next->SetPrev(link);
  where->SetNext(link);
  ++count_;
}

void prList::Unlink(prLink* link) {
  // A link that is its own neighbour is the only one in the ring.
  if (link->GetNext() == link) {
    head_ = nullptr;
  } else {
    link->GetPrev()->SetNext(link->GetNext());
    link->GetNext()->SetPrev(link->GetPrev());
    if (head_ == link) head_ = link->GetNext();
  }
  --count_;
}

prList& prList::operator=(const prList& other) {
  if (this == &other) return *this;
  CleanUp();
  owns_items_ = other.owns_items_;
  prLink* link = other.head_;
  // The walk is counted because a ring has no null link to stop at.
  for (unsigned i = 0; i < other.count_; ++i, link = link->GetNext()) {
    Append(CopyItem(link->GetItem()));
  }
  return *this;
}

void prList::Insert(void* item) {
  prLink* link = new prLink(item);
  LinkBefore(head_, link);
  head_ = link;
}

// In the ring, the place before the head is also the place after the last link; with head_
// unmoved, the item ends up last.
void prList::Append(void* item) { LinkBefore(head_, new prLink(item)); }

void prList::Insert(const prIndex& index, void* item) {
  prLink* where = index.link_;
  if (where == nullptr) {
    Insert(item);
    return;
  }
  prLink* link = new prLink(item);
  LinkBefore(where, link);
  if (where == head_) head_ = link;
}

void prList::Append(const prIndex& index, void* item) {
  if (index.link_ == nullptr) {
    Append(item);
    return;
  }
  LinkAfter(index.link_, new prLink(item));
}

void* prList::Get() {
  if (head_ == nullptr) return nullptr;
  prLink* link = head_;
  Unlink(link);
  void* item = link->GetItem();
  delete link;
  return item;
}

void prList::CleanUp() {
  while (void* item = Get()) {
    if (owns_items_) DeleteItem(item);
  }
}

prOrdList& prOrdList::operator=(const prOrdList& other) {
  if (this == &other) return *this;
  CleanUp();
  owns_items_ = other.owns_items_;
  // The comparison must be in place before the first Append below uses it.
  compare_ = other.compare_;
  prLink* link = other.head_;
  for (unsigned i = 0; i < other.Count(); ++i, link = link->GetNext()) {
    Append(CopyItem(link->GetItem()));
  }
  return *this;
}

void prOrdList::Insert(void* item) {
  prLink* head = head_;
  prLink* link = head;
  for (unsigned i = 0; i < Count(); ++i, link = link->GetNext()) {
    // Strictly less keeps equal items in order of arrival: a new 5 in 3, 5, 7 passes the old 5 and
    // goes before 7.
    if (CompareItems(item, link->GetItem()) < 0) {
      prLink* fresh = new prLink(item);
      LinkBefore(link, fresh);
      if (link == head) head_ = fresh;
      return;
    }
  }
  LinkBefore(head, new prLink(item));  // at the end
}

void prOrdList::Append(void* item) {
  prLink* head = head_;
  if (head == nullptr) {
    LinkBefore(nullptr, new prLink(item));
    return;
  }
  prLink* link = head->GetPrev();
  for (unsigned i = 0; i < Count(); ++i, link = link->GetPrev()) {
    // Walking backwards, "not less" finds the same place as Insert: a new 5 in 3, 5, 7 passes 7
    // and goes after the old 5.
    if (CompareItems(item, link->GetItem()) >= 0) {
      LinkAfter(link, new prLink(item));
      return;
    }
  }
  prLink* fresh = new prLink(item);
  LinkBefore(head, fresh);
  head_ = fresh;
}

void prListIterator::Reset() {
  before_start_ = true;
  removed_ = false;
  current_ = nullptr;
}

bool prListIterator::Head() {
  before_start_ = false;
  removed_ = false;
  current_ = list_ ? list_->head_ : nullptr;
  return current_ != nullptr;
}

bool prListIterator::Tail() {
  before_start_ = false;
  removed_ = false;
  current_ = list_ && list_->head_ ? list_->head_->GetPrev() : nullptr;
  return current_ != nullptr;
}

bool prListIterator::Next() {
  if (list_ == nullptr) return false;
  prLink* head = list_->head_;
  if (before_start_) {
    before_start_ = false;
    current_ = head;
  } else if (removed_) {
    removed_ = false;
    // After a Remove, null means that the head was removed, so the next link is the new head;
    // otherwise current_ is the link before the gap.
    current_ = current_ == nullptr ? head : Following(current_);
  } else if (current_ != nullptr) {
    current_ = Following(current_);
  }
  return current_ != nullptr;
}

prLink* prListIterator::Following(prLink* link) const {
  // The last link's next is the head, so without this test Next would go round for ever.
  return link == list_->head_->GetPrev() ? nullptr : link->GetNext();
}

bool prListIterator::Prev() {
  if (list_ == nullptr) return false;
  prLink* head = list_->head_;
  if (before_start_) {
    before_start_ = false;
    current_ = head ? head->GetPrev() : nullptr;
  } else if (removed_) {
    removed_ = false;  // current already is the link before the removed one
  } else if (current_ != nullptr) {
    // Once off the list, current_ stays null: Next and Prev keep returning false until Reset, Head
    // or Tail.
    current_ = current_ == head ? nullptr : current_->GetPrev();
  }
  return current_ != nullptr;
}

void prListIterator::Remove() {
  // Nothing is current right after a Remove: a second one does nothing.
  if (list_ == nullptr || current_ == nullptr || removed_) return;
  prLink* gone = current_;
  // Decided before Unlink moves head_. Removing A from A, B, C gives null rather than wrapping to
  // C; removing B gives A, and Next then finds C.
  current_ = gone == list_->head_ ? nullptr : gone->GetPrev();
  before_start_ = false;
  removed_ = true;
  list_->Unlink(gone);
  void* item = gone->GetItem();
  delete gone;
  if (list_->owns_items_) list_->DeleteItem(item);
}
