// Tests of prList, prOrdList, prListIterator and the typed range list.
#include "prim/prList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prim/prRange.h"

namespace {

// A list of owned ints, to reach the protected list interface.
class IntList : public prList {
 public:
  explicit IntList(bool owns = true) : prList(owns) {}
  // CleanUp has to run here, while the object is still an IntList. Once the base destructor runs,
  // virtual calls no longer reach this DeleteItem, and the ints would not be deleted as ints.
  ~IntList() { CleanUp(); }
  IntList& operator=(const IntList& other) {
    prList::operator=(other);
    return *this;
  }
  using prList::Append;
  using prList::CleanUp;
  using prList::Get;
  using prList::Insert;
  // The list stores void pointers, so the cast back to int* is what makes the delete valid. The
  // counter lets tests tell items the list destroyed from items handed to the caller.
  void DeleteItem(void* item) override {
    ++deleted;
    delete static_cast<int*>(item);
  }
  void* CopyItem(void* item) override { return new int(*static_cast<int*>(item)); }
  int deleted = 0;
};

// Integer division drops the last digit: 21 and 22 both become 2 and compare equal, while 30
// becomes 3 and sorts after them.
int CompareInts(void* a, void* b) {
  int x = *static_cast<int*>(a) / 10, y = *static_cast<int*>(b) / 10;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Ordered by value / 10, so 21 and 22 are equal and show arrival order.
class OrdInts : public prOrdList {
 public:
  OrdInts() : prOrdList(&CompareInts, true) {}
  ~OrdInts() { CleanUp(); }
  using prOrdList::Append;
  using prOrdList::Insert;
  void DeleteItem(void* item) override { delete static_cast<int*>(item); }
  void* CopyItem(void* item) override { return new int(*static_cast<int*>(item)); }
};

class IntIterator : public prListIterator {
 public:
  using prListIterator::prListIterator;
  int Item() const { return *static_cast<int*>((*this)()); }
};

std::vector<int> Forward(prList& list) {
  std::vector<int> out;
  // A new iterator stands on no item, so the first Next enters at the head; in Backward the first
  // Prev enters at the tail. Running both checks the links in each direction.
  IntIterator it(list);
  while (it.Next()) out.push_back(it.Item());
  return out;
}

std::vector<int> Backward(prList& list) {
  std::vector<int> out;
  IntIterator it(list);
  while (it.Prev()) out.push_back(it.Item());
  return out;
}

using Ints = std::vector<int>;

TEST(prList, InsertAppendAndGet) {
  IntList list;
  list.Append(new int(2));
  list.Insert(new int(1));
  list.Append(new int(3));
  EXPECT_EQ((Ints{1, 2, 3}), Forward(list));
  EXPECT_EQ((Ints{3, 2, 1}), Backward(list));
  EXPECT_EQ(3u, list.Count());
  // Get unlinks the head and passes ownership to the caller. The test deletes the int itself, and
  // the list's deletion count stays at 0.
  int* head = static_cast<int*>(list.Get());
  EXPECT_EQ(1, *head);
  delete head;
  EXPECT_EQ((Ints{2, 3}), Forward(list));
  EXPECT_EQ(0, list.deleted);
}

TEST(prList, GetOnEmptyListAndCleanUp) {
  IntList list;
  EXPECT_EQ(nullptr, list.Get());
  for (int i = 0; i < 4; ++i) list.Append(new int(i));
  list.CleanUp();
  EXPECT_EQ(4, list.deleted);
  EXPECT_EQ(0u, list.Count());
  EXPECT_EQ(Ints{}, Forward(list));
}

TEST(prList, InsertAndAppendAtAnIndex) {
  IntList list;
  list.Append(new int(1));
  list.Append(new int(3));
  IntIterator it(list);
  ASSERT_TRUE(it.Head());
  list.Insert(it.GetIndex(), new int(0));  // before the head: new head
  it.Tail();
  // The iterator stays on 3 when 2 goes in before it, so its index remains usable for the Append
  // that follows. The list grows from 0,1,3 to 0,1,2,3 and then to 0,1,2,3,4.
  list.Insert(it.GetIndex(), new int(2));  // before 3
  list.Append(it.GetIndex(), new int(4));  // after 3: new last
  it.Head();
  list.Append(it.GetIndex(), new int(9));  // after the head 0
  EXPECT_EQ((Ints{0, 9, 1, 2, 3, 4}), Forward(list));
  EXPECT_EQ((Ints{4, 3, 2, 1, 9, 0}), Backward(list));
}

TEST(prList, AssignmentCopiesItems) {
  IntList a, b(false);
  for (int i = 1; i <= 3; ++i) a.Append(new int(i));
  b = a;
  EXPECT_EQ((Ints{1, 2, 3}), Forward(b));
  int* first = static_cast<int*>(b.Get());
  *first = 0;  // a copy: a keeps its own item
  delete first;
  EXPECT_EQ((Ints{1, 2, 3}), Forward(a));
  IntList& same = a;
  // Assigning a list to itself must not clean up the items it is about to copy.
  a = same;
  EXPECT_EQ(3u, a.Count());
}

TEST(prOrdList, InsertAndAppendKeepOrderAfterEqualItems) {
  const struct {
    const char* label;
    bool append;
    Ints in;
    Ints want;
  } kCases[] = {
      {"insert 3 1 2", false, {30, 10, 20}, {10, 20, 30}},
      {"append 3 1 2", true, {30, 10, 20}, {10, 20, 30}},
      {"insert equal", false, {10, 21, 30, 22}, {10, 21, 22, 30}},
      {"append equal", true, {10, 21, 30, 22}, {10, 21, 22, 30}},
      {"insert before head", false, {20, 10, 5}, {5, 10, 20}},
      {"append before head", true, {20, 10, 5}, {5, 10, 20}},
      {"descending input", true, {50, 40, 30, 20, 10}, {10, 20, 30, 40, 50}},
  };
  for (const auto& c : kCases) {
    OrdInts list;
    // For 10, 21, 30, 22 the last value ties with 21, so it goes after 21 and before 30. Insert
    // and Append give the same order here; an ordered list does not use them to pick an end.
    for (int v : c.in) {
      if (c.append)
        list.Append(new int(v));
      else
        list.Insert(new int(v));
    }
    EXPECT_EQ(c.want, Forward(list)) << c.label;
    EXPECT_EQ(c.want.size(), list.Count()) << c.label;
  }
}

TEST(prListIterator, FreshIteratorAndMoves) {
  IntList list;
  for (int i = 1; i <= 3; ++i) list.Append(new int(i));
  IntIterator it(list);
  EXPECT_FALSE(it.Valid());
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(1, it.Item());
  // Reset returns the iterator to its initial state, from which Prev starts at the tail instead of
  // stepping back from 1.
  it.Reset();
  ASSERT_TRUE(it.Prev());
  EXPECT_EQ(3, it.Item());
  EXPECT_FALSE(it.Next());  // off the end
  EXPECT_FALSE(it.Valid());
  ASSERT_TRUE(it.Tail());
  ASSERT_TRUE(it.Prev());
  EXPECT_EQ(2, it.Item());
  ASSERT_TRUE(it.Head());
  EXPECT_FALSE(it.Prev());  // off the front
  // Count reports the list's length and does not depend on the iterator, which has just run off
  // the front.
  EXPECT_EQ(3u, it.Count());
  IntList empty;
  IntIterator none(empty);
  EXPECT_FALSE(none.Next());
  EXPECT_FALSE(none.Prev());
  EXPECT_FALSE(none.Head());
  EXPECT_FALSE(none.Tail());
  prListIterator unbound;
  EXPECT_FALSE(unbound.Next());
  EXPECT_EQ(0u, unbound.Count());
}

TEST(prListIterator, RemovingWhileWalking) {
  const struct {
    const char* label;
    Ints remove;
    Ints left;
  } kCases[] = {
      {"every item", {1, 2, 3, 4}, {}}, {"the head", {1}, {2, 3, 4}},  {"the last", {4}, {1, 2, 3}},
      {"the middle", {2, 3}, {1, 4}},   {"alternate", {1, 3}, {2, 4}},
  };
  for (const auto& c : kCases) {
    IntList list;
    for (int i = 1; i <= 4; ++i) list.Append(new int(i));
    Ints visited;
    IntIterator it(list);
    // After a removal, Next must go to the item that followed the removed one. Skipping one would
    // shorten visited, and restarting would repeat values.
    while (it.Next()) {
      visited.push_back(it.Item());
      for (int r : c.remove) {
        if (r == it.Item()) {
          it.Remove();
          it.Remove();  // a second Remove has nothing to remove
          // Leaving the loop is required: its condition calls Item, which would read through an
          // iterator whose item has just been deleted.
          break;
        }
      }
    }
    EXPECT_EQ((Ints{1, 2, 3, 4}), visited) << c.label;
    EXPECT_EQ(c.left, Forward(list)) << c.label;
    // Walks backward and reverses the result, so a removal that repaired only the forward links
    // would show up here.
    EXPECT_EQ(c.left, [&] {
      Ints b = Backward(list);
      return Ints(b.rbegin(), b.rend());
    }()) << c.label;
    EXPECT_EQ(c.left.size(), list.Count()) << c.label;
    // One deletion per removed value also proves that the second Remove call did not delete
    // anything.
    EXPECT_EQ(static_cast<int>(c.remove.size()), list.deleted) << c.label;
  }
}

TEST(prListIterator, PrevAfterRemoveStaysOnThePreviousLink) {
  IntList list;
  for (int i = 1; i <= 3; ++i) list.Append(new int(i));
  IntIterator it(list);
  it.Next();
  it.Next();
  // With 2 gone the iterator rests between 1 and 3, so Prev must land on 1 and not step past it.
  it.Remove();  // removes 2
  ASSERT_TRUE(it.Prev());
  EXPECT_EQ(1, it.Item());
}

TEST(prOrdListLargeRange, CopiesAreIndependent) {
  prOrdListLargeRange a(&prMultipleRange::Compare, true);
  a.Insert(new prLargeRange(5, 6));
  a.Insert(new prLargeRange(1, 2));
  prOrdListLargeRange b(a);
  prOrdListLargeRange c(&prMultipleRange::Compare, true);
  c = a;
  prListIteratorLargeRange ia(a), ib(b), ic(c);
  ASSERT_TRUE(ia.Next() && ib.Next() && ic.Next());
  // Compares addresses, not values: equal pointers would mean the two lists share one range
  // object.
  EXPECT_NE(static_cast<prLargeRange*>(ia), static_cast<prLargeRange*>(ib));
  EXPECT_NE(ia(), ic());
  // Min returns a reference, so this writes into b's own range. Were the items shared, a or c
  // would read 100 too.
  ib->Min() = 100;
  EXPECT_EQ(1u, ia->Min());
  EXPECT_EQ(1u, ic->Min());
  // The range 1-2 was inserted second but sorts first, so Get returns it. The caller now owns it
  // and must delete it.
  prLargeRange* got = a.Get();
  EXPECT_EQ(1u, got->Min());
  delete got;
  EXPECT_EQ(1u, a.Count());
  EXPECT_EQ(2u, b.Count());
}

}  // namespace
