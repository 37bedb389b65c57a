// NamedCollection.cc: named objects, the linked list and the collections.
#include "weblib/NamedCollection.h"

#include <cstdio>
#include <cstring>

namespace {

// A null name stays null and so differs from "", which gets a one-byte copy holding just the
// terminator. The caller owns the array and must free it with delete[].
char* CopyName(const char* name) {
  if (!name) return nullptr;
  const std::size_t n = std::strlen(name);
  char* copy = new char[n + 1];
  std::memcpy(copy, name, n + 1);
  return copy;
}

// Null matches nothing, not even another null, so Find cannot reach an unnamed item.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

// ---- NamedObject

NamedObject::NamedObject(const char* name) : name_(CopyName(name)), owner_(nullptr) {}

NamedObject::~NamedObject() { delete[] name_; }

void NamedObject::SetName(const char* name) {
  if (name == name_) return;
  char* copy = CopyName(name);  // before freeing: name may point into name_
  delete[] name_;
  name_ = copy;
}

const char* NamedObject::GetName() const { return name_; }
NamedCollection* NamedObject::GetOwner() const { return owner_; }
void NamedObject::SetOwner(NamedCollection* owner) { owner_ = owner; }

// ---- LLIST

LLIST::~LLIST() { LLIST::Clear(); }

int LLIST::Add(ListLink* link) { return Append(link); }

// The link's old neighbour pointers are overwritten, so it must not be in a list at the time. A
// null link changes nothing and yields the current count.
int LLIST::Append(ListLink* link) {
  if (!link) return count_;
  link->next = nullptr;
  link->previous = tail_;
  if (tail_) {
    tail_->next = link;
  } else {
    head_ = link;
  }
  tail_ = link;
  return ++count_;
}

// `position` has to be a link of this list; its membership is not checked. The new link's own
// pointers are set first, while position->next still names the old follower. With A, C in the list
// and `position` A, a new B gets previous A and next C, and then C and A are pointed at B.
void LLIST::InsertAfter(ListLink* position, ListLink* link) {
  if (!link) return;
  if (!position) {
    link->previous = nullptr;
    link->next = head_;
    if (head_) {
      head_->previous = link;
    } else {
      tail_ = link;
    }
    head_ = link;
  } else {
    link->previous = position;
    link->next = position->next;
    if (position->next) {
      position->next->previous = link;
    } else {
      tail_ = link;
    }
    position->next = link;
  }
  ++count_;
}

void LLIST::Unlink(ListLink* link) {
  if (!link || count_ == 0) return;
  if (link->previous) link->previous->next = link->next;
  if (link->next) link->next->previous = link->previous;
  // The ends are moved before the link's own pointers are cleared, because their new values are
  // read from those pointers. For a sole link both ends become null.
  if (head_ == link) head_ = link->next;
  if (tail_ == link) tail_ = link->previous;
  link->next = link->previous = nullptr;
  if (--count_ == 0) head_ = tail_ = nullptr;
}

// The link leaves the list before its item is destroyed, so an item destructor that looks at the
// list finds it consistent and without the item.
void LLIST::Delete(ListLink* link) {
  if (!link) return;
  Unlink(link);
  delete link->item;
  delete link;
}

void LLIST::Swap(ListLink*, ListLink*) { std::fputs("LLIST SWAP NOT IMPLEMENTED", stdout); }

// Deleting the head makes its follower the new head, so the loop ends when none is left. The
// qualified call bypasses an override of Delete in a derived class.
void LLIST::Clear() {
  while (head_) LLIST::Delete(head_);
}

ListLink* LLIST::HeadLink() const { return head_; }
ListLink* LLIST::TailLink() const { return tail_; }
int LLIST::Count() const { return count_; }

// ---- NamedCollection

NamedCollection::NamedCollection(const char* name) : NamedObject(name) {}

NamedCollection::~NamedCollection() { list_.Clear(); }

// Compares addresses, not names, so among items with equal names the very object asked for is
// found. The scan is linear, so walking n items with Next or Prev takes on the order of n squared
// steps.
ListLink* NamedCollection::LinkOf(const NamedObject* item) const {
  if (!item) return nullptr;
  for (ListLink* l = list_.HeadLink(); l; l = l->next) {
    if (l->item == item) return l;
  }
  return nullptr;
}

NamedObject* NamedCollection::Find(const char* name) const {
  if (!name) return nullptr;
  for (ListLink* l = list_.HeadLink(); l; l = l->next) {
    if (l->item && SameName(l->item->GetName(), name)) return l->item;
  }
  return nullptr;
}

NamedObject* NamedCollection::AddNew(const char* name) {
  if (!name) return nullptr;
  return Add(new NamedObject(name));
}

NamedObject* NamedCollection::Add(NamedObject* item) {
  if (!item) return nullptr;
  ListLink* link = new ListLink;
  link->item = item;
  list_.Add(link);
  item->SetOwner(this);
  return item;
}

NamedObject* NamedCollection::AddNewSorted(const char* name) {
  if (!name) return nullptr;
  return InsertSorted(new NamedObject(name));
}

// Counts on the list being in ascending strcmp order already; after plain Add calls the item just
// lands before the first greater name. With "a", "c", "c" in the list, "b" goes before the first
// "c", and another "c" passes both and is appended.
NamedObject* NamedCollection::InsertSorted(NamedObject* item) {
  if (!item) return nullptr;
  item->SetOwner(this);
  ListLink* link = new ListLink;
  link->item = item;
  const char* name = item->GetName();
  for (ListLink* l = list_.HeadLink(); l; l = l->next) {
    const char* other = l->item ? l->item->GetName() : nullptr;
    // A null name sorts first, so it never goes after a named item.
    const bool greater = other && (!name || std::strcmp(other, name) > 0);
    if (greater) {
      // When `l` is the head its previous link is null, which InsertAfter takes as a request to
      // insert at the head.
      list_.InsertAfter(l->previous, link);
      return item;
    }
  }
  list_.Append(link);
  return item;
}

NamedObject* NamedCollection::AddNewAtEnd(const char* name) {
  if (!name) return nullptr;
  return AppendItem(new NamedObject(name));
}

NamedObject* NamedCollection::AppendItem(NamedObject* item) {
  if (!item) return nullptr;
  ListLink* link = new ListLink;
  link->item = item;
  list_.Append(link);
  item->SetOwner(this);
  return item;
}

// An unknown name makes Find return null, which Remove ignores. Among items with equal names just
// the first is deleted.
void NamedCollection::RemoveNamed(const char* name) { Remove(Find(name)); }

void NamedCollection::Remove(NamedObject* item) {
  ListLink* link = LinkOf(item);
  if (link) list_.Delete(link);
}

NamedObject* NamedCollection::DetachNamed(const char* name) { return Detach(Find(name)); }

// LLIST::Delete would destroy the item too, so the link is unlinked and freed separately here. The
// item's owner pointer is left as it was.
NamedObject* NamedCollection::Detach(NamedObject* item) {
  ListLink* link = LinkOf(item);
  if (!link) return nullptr;
  list_.Unlink(link);
  delete link;
  return item;
}

void NamedCollection::Clear() { list_.Clear(); }

NamedObject* NamedCollection::First() const {
  ListLink* l = list_.HeadLink();
  return l ? l->item : nullptr;
}

NamedObject* NamedCollection::Last() const {
  ListLink* l = list_.TailLink();
  return l ? l->item : nullptr;
}

// The item must still be in the list, so a loop that removes items has to fetch the next one
// before each removal.
NamedObject* NamedCollection::Next(const NamedObject* item) const {
  ListLink* l = LinkOf(item);
  return l && l->next ? l->next->item : nullptr;
}

NamedObject* NamedCollection::Prev(const NamedObject* item) const {
  ListLink* l = LinkOf(item);
  return l && l->previous ? l->previous->item : nullptr;
}

// The caller has to hand the link to AppendLink or free both it and its item. The two calls
// together move an item between collections without allocating a new link.
ListLink* NamedCollection::DetachLink(const NamedObject* item) {
  ListLink* l = LinkOf(item);
  if (l) list_.Unlink(l);
  return l;
}

void NamedCollection::AppendLink(ListLink* link) {
  if (!link) return;
  list_.Append(link);
  if (link->item) link->item->SetOwner(this);
}

int NamedCollection::Count() const { return list_.Count(); }

// ---- NameValuePair and NameValueCollection

NameValuePair::NameValuePair(const char* name, const char* value)
    : NamedObject(name), value_(value ? new NamedObject(value) : nullptr) {}

NameValuePair::~NameValuePair() { delete value_; }

// A null value leaves a value object without a name, so GetValue then returns null. Pointers
// obtained earlier from GetValue do not survive a change of text.
void NameValuePair::SetValue(const char* value) {
  if (value_) {
    value_->SetName(value);
  } else {
    value_ = new NamedObject(value);
  }
}

const char* NameValuePair::GetValue() const { return value_ ? value_->GetName() : nullptr; }

NameValueCollection::NameValueCollection(const char* name) : NamedCollection(name) {}

// Null means either that no pair was found or that the pair has no value text.
const char* NameValueCollection::GetValue(const char* name) const {
  NameValuePair* pair = FindPair(name);
  return pair ? pair->GetValue() : nullptr;
}

// Find stops at the first item with the name, whatever its type. If that item is not a pair the
// result is null, even when a pair of the same name follows.
NameValuePair* NameValueCollection::FindPair(const char* name) const {
  return dynamic_cast<NameValuePair*>(Find(name));
}

// Both texts are checked before anything is allocated. Add returns the pointer it was given, so
// the static_cast restores its true type.
NameValuePair* NameValueCollection::AddPair(const char* name, const char* value) {
  if (!name || !value) return nullptr;
  return static_cast<NameValuePair*>(Add(new NameValuePair(name, value)));
}

NameValuePair* NameValueCollection::AddPairAtEnd(const char* name, const char* value) {
  if (!name || !value) return nullptr;
  return static_cast<NameValuePair*>(AppendItem(new NameValuePair(name, value)));
}

NameValuePair* NameValueCollection::First() const {
  return dynamic_cast<NameValuePair*>(NamedCollection::First());
}
NameValuePair* NameValueCollection::Last() const {
  return dynamic_cast<NameValuePair*>(NamedCollection::Last());
}
NameValuePair* NameValueCollection::Next(const NamedObject* item) const {
  return dynamic_cast<NameValuePair*>(NamedCollection::Next(item));
}
NameValuePair* NameValueCollection::Prev(const NamedObject* item) const {
  return dynamic_cast<NameValuePair*>(NamedCollection::Prev(item));
}
