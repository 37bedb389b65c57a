// Tests of named objects, the linked list and the collections.
#include "weblib/NamedCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts destructions, to show which operations delete their items.
struct Tracked : NamedObject {
  Tracked(const char* name, int& deaths) : NamedObject(name), deaths_(deaths) {}
  ~Tracked() override { ++deaths_; }
  // A reference to the test's own counter, which must outlive the object. That is why the counter
  // is declared outside the block in which the collection dies.
  int& deaths_;
};

std::vector<std::string> Names(const NamedCollection& c) {
  std::vector<std::string> out;
  for (NamedObject* o = c.First(); o; o = c.Next(o))
    out.push_back(o->GetName() ? o->GetName() : "(null)");
  return out;
}

std::vector<std::string> NamesBackward(const NamedCollection& c) {
  std::vector<std::string> out;
  // Walks from the tail but inserts at the front, so the result reads forwards. It equals Names
  // exactly when the previous links mirror the next links.
  for (NamedObject* o = c.Last(); o; o = c.Prev(o)) out.insert(out.begin(), o->GetName());
  return out;
}

TEST(WeblibNamedObject, CopiesItsNameAndKeepsItsOwnPointer) {
  char text[] = "abc";
  NamedObject o(text);
  text[0] = 'X';
  EXPECT_STREQ("abc", o.GetName());
  o.SetName(o.GetName());  // its own pointer: no change, no use after free
  EXPECT_STREQ("abc", o.GetName());
  // The new name lies inside the buffer that is being replaced, so SetName has to copy it before
  // it lets go of the old text.
  o.SetName(o.GetName() + 1);  // a pointer into its own name
  EXPECT_STREQ("bc", o.GetName());
  o.SetName(nullptr);
  EXPECT_EQ(nullptr, o.GetName());
}

TEST(WeblibNamedCollection, FindOnEmptyOrNullGivesNull) {
  NamedCollection c;
  EXPECT_EQ(nullptr, c.Find("a"));
  EXPECT_EQ(nullptr, c.Find(nullptr));
  c.AddNew("a");
  EXPECT_EQ(nullptr, c.Find(nullptr));
  EXPECT_EQ(nullptr, c.Find("b"));
  // A null name adds nothing, and the count below is still 1.
  EXPECT_EQ(nullptr, c.AddNew(nullptr));
  EXPECT_EQ(1, c.Count());
}

TEST(WeblibNamedCollection, InsertionKindsKeepTheirOrder) {
  const struct {
    const char* label;
    std::vector<const char*> sorted;
    std::vector<std::string> order;
  } kCases[] = {
      {"sorted b a c", {"b", "a", "c"}, {"a", "b", "c"}},
      {"equal names keep insertion order", {"b", "a", "b", "a"}, {"a", "a", "b", "b"}},
      {"already sorted", {"a", "b", "c"}, {"a", "b", "c"}},
      {"reverse", {"c", "b", "a"}, {"a", "b", "c"}},
  };
  for (const auto& c : kCases) {
    NamedCollection coll;
    for (const char* n : c.sorted) coll.AddNewSorted(n);
    // The order is read in both directions, because an insertion that mends just one of the two
    // links would pass a forward walk.
    EXPECT_EQ(c.order, Names(coll)) << c.label;
    EXPECT_EQ(c.order, NamesBackward(coll)) << c.label;
    EXPECT_EQ(static_cast<int>(c.sorted.size()), coll.Count()) << c.label;
  }
  NamedCollection mixed;
  mixed.AddNew("x");
  // "a" goes before "x" by its name, whereas "m" goes last although it sorts before "x".
  // AddNewAtEnd does not look at names, so a list that mixes the two need not stay sorted.
  mixed.AddNewSorted("a");
  mixed.AddNewAtEnd("m");
  EXPECT_EQ(3, mixed.Count());
  EXPECT_EQ((std::vector<std::string>{"a", "x", "m"}), Names(mixed));
  EXPECT_EQ(&mixed, mixed.Find("m")->GetOwner());
}

TEST(WeblibNamedCollection, RemoveDeletesAndDetachHandsBack) {
  int deaths = 0;
  {
    NamedCollection c;
    // The collection takes ownership: Remove deletes the item, as the counter shows, and the
    // pointer must not be used after that.
    NamedObject* only = c.Add(new Tracked("only", deaths));
    c.Remove(only);
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(0, c.Count());
    EXPECT_EQ(nullptr, c.First());
    EXPECT_EQ(nullptr, c.Last());

    NamedObject* kept = c.Add(new Tracked("kept", deaths));
    c.Add(new Tracked("other", deaths));
    // Detaching takes the item out and returns it alive, so deleting it is now up to the caller,
    // who does so below.
    EXPECT_EQ(kept, c.DetachNamed("kept"));
    EXPECT_EQ(1, deaths);
    EXPECT_STREQ("kept", kept->GetName());  // still usable
    EXPECT_EQ(nullptr, c.Find("kept"));
    EXPECT_EQ(1, c.Count());
    EXPECT_EQ(nullptr, c.Next(kept));  // a foreign item has no neighbours
    delete kept;
    EXPECT_EQ(2, deaths);

    // This object lives on the stack. Remove must first find an item in its own list, since
    // deleting this one would be undefined behaviour.
    NamedObject foreign("x");
    c.Remove(&foreign);  // not in the list: nothing happens
    c.Remove(nullptr);
    EXPECT_EQ(nullptr, c.Detach(&foreign));
    EXPECT_EQ(1, c.Count());
  }
  EXPECT_EQ(3, deaths);  // the destructor deleted "other"
}

TEST(WeblibNamedCollection, LinksMoveBetweenCollections) {
  NamedCollection from, to;
  from.AddNew("a");
  NamedObject* b = from.AddNew("b");
  from.AddNew("c");
  // Takes the link out together with its item and clears both neighbours, so the link can go
  // straight into another list without a new allocation.
  ListLink* link = from.DetachLink(b);
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(nullptr, link->next);
  EXPECT_EQ(nullptr, link->previous);
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), Names(from));
  // Appending also makes the new collection the owner of the item. From here on `from` no longer
  // knows it, and a second DetachLink there gives null.
  to.AppendLink(link);
  EXPECT_EQ(&to, b->GetOwner());
  EXPECT_EQ((std::vector<std::string>{"b"}), Names(to));
  EXPECT_EQ(nullptr, from.DetachLink(b));
}

TEST(WeblibLLIST, InsertAfterAndUnlinkKeepHeadTailAndCount) {
  LLIST list;
  ListLink* a = new ListLink;
  ListLink* b = new ListLink;
  ListLink* c = new ListLink;
  // A null position means the head of the list, not its tail: "a" goes in second and ends up
  // first.
  list.InsertAfter(nullptr, b);  // b
  list.InsertAfter(nullptr, a);  // a b
  list.InsertAfter(b, c);        // a b c
  EXPECT_EQ(a, list.HeadLink());
  EXPECT_EQ(c, list.TailLink());
  EXPECT_EQ(3, list.Count());
  // Unlink only takes a link out and never deletes it, so the three links are deleted by hand at
  // the end. Tail, middle and last remaining link are the cases where head or tail has to move.
  list.Unlink(c);
  EXPECT_EQ(b, list.TailLink());
  EXPECT_EQ(nullptr, b->next);
  list.Unlink(a);
  list.Unlink(b);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.HeadLink());
  EXPECT_EQ(nullptr, list.TailLink());
  delete a;
  delete b;
  delete c;
}

TEST(WeblibNameValueCollection, StoresAndReplacesValues) {
  NameValueCollection c;
  // A pair needs both a name and a value; when either is null nothing is added, and the walk below
  // finds just two pairs.
  EXPECT_EQ(nullptr, c.AddPair("a", nullptr));
  EXPECT_EQ(nullptr, c.AddPair(nullptr, "v"));
  c.AddPair("a", "1");
  c.AddPairAtEnd("b", "2");
  EXPECT_STREQ("1", c.GetValue("a"));
  EXPECT_STREQ("2", c.GetValue("b"));
  EXPECT_EQ(nullptr, c.GetValue("c"));
  // FindPair returns the stored pair, not a copy, so the new value is seen through the collection.
  c.FindPair("a")->SetValue("one");
  EXPECT_STREQ("one", c.GetValue("a"));
  std::vector<std::string> seen;
  for (NameValuePair* p = c.First(); p; p = c.Next(p))
    seen.push_back(std::string(p->GetName()) + "=" + p->GetValue());
  EXPECT_EQ((std::vector<std::string>{"a=one", "b=2"}), seen);
  EXPECT_STREQ("b", c.Last()->GetName());
  EXPECT_STREQ("a", c.Prev(c.Last())->GetName());
}

}  // namespace
