// Tests of prMultipleRange and the geometry value classes.
#include "prim/prRange.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises prMultipleRange from text to ranges and back, then the small coordinate classes. Most
// range tests parse a list with Insert and compare GetString with the expected text, so the
// results are expected sorted and merged. A failed parse is checked twice, for the place of the
// error and for the ranges that survive it. The TidyUp test adds range objects directly and
// requests the merge itself.
TEST(prMultipleRange, ParsesAndWritesTable) {
  const struct {
    const char* text;
    unsigned long low, high;
    const char* want;
    unsigned long sum;
  } kCases[] = {
      {"1-3,5,9-", 0, 20, "1-3,5,9-20", 16},
      {"3,1,2", 0, 100, "1-3", 3},
      {"", 0, 100, "", 0},
      {"7,", 0, 100, "7", 1},
      {" 1 - 4 , 6 ", 0, 100, "1-4,6", 5},
      {"1-5,2-3", 0, 100, "1-5", 5},
      {"1-5,6-8", 0, 100, "1-8", 8},
      {"1-5,7-8", 0, 100, "1-5,7-8", 7},
      {"5,5,5", 0, 100, "5", 1},
      {"15", 10, 20, "15", 1},
      {"0-", 0, 4294967295ul, "0-4294967295", 4294967296ul},
      {"4294967295", 0, 99999999999ul, "4294967295", 1},
  };
  for (const auto& c : kCases) {
    prMultipleRange r;
    // An open end runs to the upper limit: with 20 as the limit, 9- becomes 9-20, and the sum is 3
    // + 1 + 12 = 16.
    ASSERT_TRUE(r.Insert(c.text, c.low, c.high)) << c.text;
    EXPECT_STREQ(c.want, r.GetString()) << c.text;
    // Overlaps count once, so 1-5,2-3 gives 5. The range from 0 to 4294967295 holds 4294967296
    // values, one more than 32 bits can express, so the sum needs a wider type.
    EXPECT_EQ(c.sum, r.Sum()) << c.text;
  }
}

TEST(prMultipleRange, ErrorPositionsTable) {
  const struct {
    const char* text;
    unsigned long low, high;
    unsigned position, length;
    const char* kept;
  } kCases[] = {
      {"2-1", 0, 100, 2, 1, ""},  {"5,,6", 0, 100, 2, 1, "5"},
      {"5", 10, 20, 0, 1, ""},    {"1,25", 0, 20, 2, 2, "1"},
      {",1", 0, 100, 0, 1, ""},   {"1-2-3", 0, 100, 3, 1, "1-2"},
      {"1 2", 0, 100, 2, 1, ""},  {"a", 0, 100, 0, 1, ""},
      {"3-x", 0, 100, 2, 1, ""},  {"9-,1", 0, 100, 2, 1, ""},
      {"1,-", 0, 100, 2, 1, "1"}, {"99999999999999999999999", 0, 4294967295ul, 0, 23, ""},
  };
  for (const auto& c : kCases) {
    prMultipleRange r;
    EXPECT_FALSE(r.Insert(c.text, c.low, c.high)) << c.text;
    // No row expects 99, so a value that GetErrorInfo failed to set cannot pass unnoticed.
    unsigned position = 99, length = 99;
    r.GetErrorInfo(position, length);
    // Positions count from 0 and the length spans the offending text. In 1,25 with a limit of 20,
    // the number 25 starts at 2 and is 2 characters long.
    EXPECT_EQ(c.position, position) << c.text;
    EXPECT_EQ(c.length, length) << c.text;
    // Ranges completed before the error stay: 5,,6 keeps 5. In 1 2 the number is not yet complete
    // when the stray 2 appears, so nothing is kept.
    EXPECT_STREQ(c.kept, r.GetString()) << c.text;
  }
}

TEST(prMultipleRange, TidyUpMergesOverlapsAndNeighbours) {
  const struct {
    std::uint32_t ranges[4][2];
    int count;
    const char* want;
  } kCases[] = {
      {{{1, 3}, {4, 6}}, 2, "1-6"},
      {{{1, 3}, {5, 6}}, 2, "1-3,5-6"},
      {{{1, 10}, {2, 3}, {4, 12}}, 3, "1-12"},
      {{{5, 5}, {1, 2}, {3, 3}, {8, 9}}, 4, "1-3,5,8-9"},
      {{{1, 5}, {1, 2}, {1, 9}}, 3, "1-9"},
      {{{0, 4294967295u}, {7, 8}}, 2, "0-4294967295"},
  };
  for (const auto& c : kCases) {
    prMultipleRange r;
    for (int i = 0; i < c.count; ++i) r.Insert(new prLargeRange(c.ranges[i][0], c.ranges[i][1]));
    // Neighbours merge even without overlapping: 5, 1-2, 3 and 8-9 become 1-3,5,8-9, with 5 left
    // alone because 4 is missing. In the last row the maximum is the largest 32-bit value, where
    // adding 1 to test for a neighbour would wrap to 0.
    r.TidyUp();
    EXPECT_STREQ(c.want, r.GetString()) << c.want;
  }
}

TEST(prMultipleRange, GetEntryTable) {
  prMultipleRange r;
  ASSERT_TRUE(r.Insert("1-3,5", 0, 100));
  const struct {
    unsigned long n;
    std::uint32_t want;
  } kCases[] = {
      {0, 1}, {2, 3}, {3, 5}, {4, prMultipleRange::kNoEntry}, {999999, prMultipleRange::kNoEntry}};
  // The entries of 1-3,5 are 1, 2, 3 and 5 at indexes 0 to 3. Index 4 equals the sum and is the
  // first one without an entry.
  for (const auto& c : kCases) EXPECT_EQ(c.want, r.GetEntry(c.n)) << c.n;
  prMultipleRange empty;
  EXPECT_EQ(prMultipleRange::kNoEntry, empty.GetEntry(0));
}

TEST(prMultipleRange, IncAllCopyAndOrder) {
  prMultipleRange r;
  ASSERT_TRUE(r.Insert("1-3,10", 0, 100));
  r.IncAll(5);
  EXPECT_STREQ("6-8,15", r.GetString());
  // Shifts 6-8 to 0-2 and 15 to 9, which puts the lowest value exactly at zero.
  r.IncAll(-6);
  EXPECT_STREQ("0-2,9", r.GetString());

  // The failed parse leaves the ranges alone but records an error at position 0 with length 1. The
  // copy made next must carry that record along with the ranges.
  ASSERT_FALSE(r.Insert("x", 0, 100));
  prMultipleRange copy(r);
  prMultipleRange assigned;
  assigned = r;
  unsigned p = 0, l = 0;
  copy.GetErrorInfo(p, l);
  EXPECT_EQ(0u, p);
  EXPECT_EQ(1u, l);
  ASSERT_TRUE(copy.Insert("50", 0, 100));
  EXPECT_STREQ("0-2,9", r.GetString());
  EXPECT_STREQ("0-2,9,50", copy.GetString());
  EXPECT_STREQ("0-2,9", assigned.GetString());

  prLargeRange a(1, 5), b(1, 9), c(2, 2);
  // The minimum decides first: 1-5 sorts before 2-2 although its maximum is larger.
  EXPECT_EQ(-1, prMultipleRange::Compare(&a, &c));
  EXPECT_EQ(1, prMultipleRange::Compare(&c, &a));
  EXPECT_EQ(1, prMultipleRange::Compare(&b, &a));  // equal minima: larger maximum after
  EXPECT_EQ(-1, prMultipleRange::Compare(&a, &b));
}

TEST(prRectangle, ConstructorsAndMeasures) {
  // The numeric constructor takes top before left, while points take x before y. The same
  // rectangle therefore reads 2, 1, 20, 10 here and (1, 2), (10, 20) below.
  prRectangle fromNumbers(2, 1, 20, 10);  // top, left, bottom, right
  prRectangle fromPoints(prPoint(1, 2), prPoint(10, 20));
  // The far corner is origin plus size, 1 + 9 = 10 and 2 + 18 = 20, with no extra 1 for an
  // inclusive edge.
  prRectangle fromSize(prPoint(1, 2), prDimension(9, 18));
  EXPECT_TRUE(fromNumbers == fromPoints);
  EXPECT_TRUE(fromNumbers == fromSize);
  EXPECT_FALSE(fromNumbers != fromSize);
  EXPECT_EQ(1, fromNumbers.Left());
  EXPECT_EQ(2, fromNumbers.Top());
  EXPECT_EQ(10, fromNumbers.Right());
  EXPECT_EQ(20, fromNumbers.Bottom());
  EXPECT_EQ(9, fromNumbers.Width());
  EXPECT_EQ(18, fromNumbers.Height());
  EXPECT_TRUE(fromNumbers.Size() == prDimension(9, 18));
  EXPECT_TRUE(fromNumbers.TopLeft() == prPoint(1, 2));
  EXPECT_TRUE(fromNumbers.BottomRight() == prPoint(10, 20));
  EXPECT_TRUE(prRectangle() == prRectangle(0, 0, 0, 0));
  // Takes the smaller top and left and the larger bottom and right: 0 from 0 and 2, -1 from 5 and
  // -1, 9 from 3 and 9, 8 from 8 and 6.
  prRectangle u = prRectangle(0, 5, 3, 8).Union(prRectangle(2, -1, 9, 6));
  EXPECT_TRUE(u == prRectangle(0, -1, 9, 8));
  // Left returns a reference, and only that edge moves. Right stays at 10, so the width grows from
  // 9 to 10.
  fromNumbers.Left() = 0;
  EXPECT_EQ(10, fromNumbers.Width());
}

TEST(prRectangle, PtInRectIncludesEveryEdge) {
  prRectangle r(prPoint(0, 0), prPoint(10, 5));
  const struct {
    int x, y;
    bool in;
  } kCases[] = {
      {0, 0, true},   {10, 0, true},  {0, 5, true},  {10, 5, true}, {5, 0, true},
      {0, 3, true},   {10, 3, true},  {5, 5, true},  {5, 3, true},  {-1, 0, false},
      {11, 0, false}, {0, -1, false}, {0, 6, false},
  };
  for (const auto& c : kCases) {
    // Right and bottom edges belong to the rectangle, so a width of 10 accepts the 11 x values
    // from 0 to 10.
    EXPECT_EQ(c.in, r.PtInRect(prPoint(c.x, c.y))) << c.x << "," << c.y;
  }
}

TEST(prPair, ValueClasses) {
  prPoint p(3, 4);
  p.X() = 5;
  EXPECT_EQ(5, p.X());
  EXPECT_TRUE(p != prPoint(3, 4));
  prRange range(1, 9);
  prSelection sel(2, 7);
  prDimension dim(6, 8);
  EXPECT_EQ(9, range.Max());
  EXPECT_EQ(2, sel.Start());
  EXPECT_EQ(8, dim.Height());
  // Both bounds lie above the largest signed 32-bit value, so storing them in a signed int would
  // lose them.
  prLargeRange big(4000000000u, 4294967295u);
  EXPECT_EQ(4294967295u, big.Max());
  prRange copy;
  copy = range;
  EXPECT_TRUE(copy == range);
}

}  // namespace
