// prStringArray and core_Array: growth, bounds, sorting, searching, dedup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_Array.h"
#include "coreapi/prStringArray.h"
#include "prim/prString.h"

namespace {

// A comma inside an item would look like a separator, so items used with this helper should have
// none.
std::string Joined(const prStringArray& a) { return std::string(a.Join(',')); }

// Starting at 2 makes the longer lists grow while they are filled.
prStringArray Make(std::vector<const char*> items) {
  prStringArray a(2);
  for (const char* s : items) a.Add(s);
  return a;
}

TEST(PrStringArray, GrowsPastItsCapacityAndRefusesBadIndexes) {
  prStringArray a(2);
  for (int i = 0; i < 600; ++i) a.Add(std::to_string(i).c_str());
  EXPECT_EQ(a.Count(), 600u);
  EXPECT_STREQ(a[599], "599");
  // Reading past the end gives an empty string, whereas the changing calls below return false.
  EXPECT_STREQ(a[600], "");
  EXPECT_FALSE(a.Set(600, "x"));
  EXPECT_FALSE(a.Insert(601, "x"));
  EXPECT_FALSE(a.Delete(600));
  // An index equal to the count is allowed for Insert() and appends; 601 was one too far.
  EXPECT_TRUE(a.Insert(600, "end"));
  EXPECT_TRUE(a.Insert(0, "first"));
  EXPECT_TRUE(a.Delete(1));
  EXPECT_STREQ(a[0], "first");
  // "first" pushed "0" to index 1, where it was deleted, so "1" has moved into that place.
  EXPECT_STREQ(a[1], "1");
  EXPECT_STREQ(a[a.Count() - 1], "end");
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
}

TEST(PrStringArray, SortsSearchesAndRemovesDuplicates) {
  const struct {
    std::vector<const char*> items;
    bool descending;
    const char* sorted;
    const char* deduped;
  } kCases[] = {
      {{"b", "a", "c", "a"}, false, "a,a,b,c", "a,b,c"},
      {{"b", "a", "c", "a"}, true, "c,b,a,a", "c,b,a"},
      {{"0000000007\n@3\nX", "0000000002\n@1\nY"},
       false,
       "0000000002\n@1\nY,0000000007\n@3\nX",
       nullptr},
      {{"ab", "a", "B"}, false, "B,a,ab", "B,a,ab"},  // byte order: upper case first
      {{}, false, "", ""},
  };
  for (const auto& k : kCases) {
    prStringArray a = Make(k.items);
    a.Sort(k.descending);
    EXPECT_EQ(Joined(a), k.sorted);
    for (std::size_t i = 0; i < a.Count(); ++i) {
      // The search must be told the direction the array was sorted in. With equal items any of
      // them may be found, so the text is compared and not the index.
      long at = a.BinarySearch(a[i], k.descending);
      ASSERT_GE(at, 0) << a[i];
      EXPECT_STREQ(a[static_cast<std::size_t>(at)], a[i]);
    }
    EXPECT_EQ(a.BinarySearch("zz-absent", k.descending), -1);
    // A null `deduped` leaves this step out for the case.
    if (k.deduped) {
      a.RemoveDuplicates();
      EXPECT_EQ(Joined(a), k.deduped);
    }
  }
}

TEST(PrStringArray, RemoveDuplicatesKeepsTheFirstInPlace) {
  prStringArray a = Make({"x", "y", "x", "z", "y"});
  a.RemoveDuplicates();
  EXPECT_EQ(Joined(a), "x,y,z");
  EXPECT_EQ(a.Find("z"), 2);
  EXPECT_EQ(a.Find("w"), -1);
  EXPECT_EQ(a.InsertionPoint("w"), 0u);  // unsorted: just the lower bound
}

// Comparing twice gives -1, 0 or 1 without the overflow that x - y could run into.
int CompareInts(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

TEST(CoreArray, SortsSearchesAndRemovesDuplicatesByComparison) {
  int v[] = {5, 1, 4, 1, 3, 5};
  core_Array a(1);
  // The array holds addresses of elements of `v`, hence the loop by reference; a copy would leave
  // pointers to a dead variable.
  for (int& x : v) a.Add(&x);
  a.Sort(CompareInts);
  std::string order;
  for (std::size_t i = 0; i < a.Count(); ++i) order += std::to_string(*static_cast<int*>(a[i]));
  EXPECT_EQ(order, "113455");
  EXPECT_EQ(a[0], &v[1]);  // stable: the first 1 stays first
  int key = 4;
  EXPECT_EQ(a.BinarySearch(&key, CompareInts), 3);
  key = 1;
  // The value 1 stands at indexes 0 and 1, and the first of them is expected.
  EXPECT_EQ(a.BinarySearch(&key, CompareInts), 0);
  key = 2;
  EXPECT_EQ(a.BinarySearch(&key, CompareInts), -1);
  a.Sort(CompareInts, true);
  key = 3;
  // Descending order is 5 5 4 3 1 1, which puts 3 at index 3.
  EXPECT_EQ(a.BinarySearch(&key, CompareInts, true), 3);
  a.RemoveDuplicates(CompareInts);
  order.clear();
  for (std::size_t i = 0; i < a.Count(); ++i) order += std::to_string(*static_cast<int*>(a[i]));
  EXPECT_EQ(order, "5431");
  // Of the two fives, v[0] and v[5], the one that came first stays.
  EXPECT_EQ(a[0], &v[0]);
  EXPECT_EQ(a[4], nullptr);
  EXPECT_FALSE(a.Delete(4));
  EXPECT_TRUE(a.Insert(4, &v[2]));
  // Find() looks for the pointer itself. &v[2] is now at indexes 1 and 4, and the lower one is
  // returned.
  EXPECT_EQ(a.Find(&v[2]), 1);
}

}  // namespace
