// NamedCollection.h: named objects and the doubly linked collections that
// hold the run-time tables of both programs (sockets, users, cached
// documents, threads).
//
// Invariants of an LLIST:
//  (1) Count() equals the number of links reachable from HeadLink().
//  (2) HeadLink() and TailLink() are both null exactly when Count() is 0.
//  (3) the head has no previous link and the tail no next link.
// A collection owns its links and the items in them: Remove, Clear and the
// destructor delete items through their virtual destructor; Detach and
// DetachLink hand an item back to the caller. Lookups scan from the head and
// compare names with strcmp. Nothing here is locked: a collection belongs to
// one thread.
#pragma once

class NamedCollection;

class NamedObject {
 public:
  explicit NamedObject(const char* name = nullptr);
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;
  virtual ~NamedObject();

  // Stores a heap copy of `name` (null clears it); passing the object's own
  // name pointer changes nothing.
  virtual void SetName(const char* name);
  // The name, or null. Owned by the object; valid until the next SetName.
  virtual const char* GetName() const;
  // The collection that last received the object, or null.
  virtual NamedCollection* GetOwner() const;
  virtual void SetOwner(NamedCollection* owner);

 private:
  char* name_;
  NamedCollection* owner_;
};

struct ListLink {
  ListLink* next = nullptr;
  ListLink* previous = nullptr;
  NamedObject* item = nullptr;
};

class LLIST {
 public:
  LLIST() = default;
  LLIST(const LLIST&) = delete;
  LLIST& operator=(const LLIST&) = delete;
  // Deletes every link and its item.
  virtual ~LLIST();

  virtual int Add(ListLink* link);     // Append
  virtual int Append(ListLink* link);  // the new count
  // After `position`, or at the head when `position` is null.
  virtual void InsertAfter(ListLink* position, ListLink* link);
  // Unlinks, then deletes the item and the link.
  virtual void Delete(ListLink* link);
  // Takes the link out of the list; the link and its item stay alive.
  // REQUIRES: `link` is in this list.
  virtual void Unlink(ListLink* link);
  // Not implemented; prints "LLIST SWAP NOT IMPLEMENTED".
  virtual void Swap(ListLink* a, ListLink* b);
  virtual void Clear();
  virtual ListLink* HeadLink() const;
  virtual ListLink* TailLink() const;
  virtual int Count() const;

 private:
  ListLink* head_ = nullptr;
  ListLink* tail_ = nullptr;
  int count_ = 0;
};

class NamedCollection : public NamedObject {
 public:
  explicit NamedCollection(const char* name = nullptr);
  ~NamedCollection() override;  // clears the list, then frees the name

  // First item whose name equals `name` (strcmp); null for a null name or none.
  virtual NamedObject* Find(const char* name) const;
  // New plain NamedObject with that name, appended; null for a null name.
  virtual NamedObject* AddNew(const char* name);
  // Appends; the collection takes ownership and becomes the item's owner.
  // Null items are ignored. Each returns the item.
  virtual NamedObject* Add(NamedObject* item);
  virtual NamedObject* AddNewSorted(const char* name);
  // Before the first item whose name is greater (strcmp), else at the end,
  // so equal names keep their order of insertion.
  virtual NamedObject* InsertSorted(NamedObject* item);
  virtual NamedObject* AddNewAtEnd(const char* name);
  virtual NamedObject* AppendItem(NamedObject* item);
  // Remove deletes the item; nothing happens for null or a foreign item.
  virtual void RemoveNamed(const char* name);
  virtual void Remove(NamedObject* item);
  // Detach takes the item out without deleting it; the caller owns it then.
  // Returns the item, or null when it was not in the list.
  virtual NamedObject* DetachNamed(const char* name);
  virtual NamedObject* Detach(NamedObject* item);
  virtual void Clear();
  virtual NamedObject* First() const;
  virtual NamedObject* Last() const;
  // Neighbours of an item in the list; null at the ends or for a foreign item.
  virtual NamedObject* Next(const NamedObject* item) const;
  virtual NamedObject* Prev(const NamedObject* item) const;
  // Unlinks the item's link and gives it to the caller, neighbours cleared;
  // null when the item is not in the list.
  virtual ListLink* DetachLink(const NamedObject* item);
  // Appends a link taken from DetachLink (of any collection).
  virtual void AppendLink(ListLink* link);
  virtual int Count() const;

 protected:
  ListLink* LinkOf(const NamedObject* item) const;
  LLIST list_;
};

// An item of a NameValueCollection: its name is the key, and it holds a
// second NamedObject whose name is the value text.
class NameValuePair : public NamedObject {
 public:
  NameValuePair(const char* name, const char* value);
  ~NameValuePair() override;
  // Replaces the value text (or creates the value object).
  void SetValue(const char* value);
  // The value text, or null. Owned by the pair.
  const char* GetValue() const;

 private:
  NamedObject* value_;
};

// A collection of NameValuePairs. Only pairs should be added; the typed
// walkers return null for any other kind of item.
class NameValueCollection : public NamedCollection {
 public:
  explicit NameValueCollection(const char* name = nullptr);

  // The value text of the first pair with that name, or null.
  const char* GetValue(const char* name) const;
  NameValuePair* FindPair(const char* name) const;
  // Append a new pair; nothing (null) unless both texts are given.
  NameValuePair* AddPair(const char* name, const char* value);
  NameValuePair* AddPairAtEnd(const char* name, const char* value);

  NameValuePair* First() const override;
  NameValuePair* Last() const override;
  NameValuePair* Next(const NamedObject* item) const override;
  NameValuePair* Prev(const NamedObject* item) const override;
};
