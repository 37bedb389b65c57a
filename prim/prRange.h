// prRange.h: small value classes (pairs, points, sizes, ranges, selections,
// rectangles) and prMultipleRange, a set of unsigned numbers held as sorted,
// merged ranges and read from or written to text such as "1-3,5,9-".
#ifndef NIMBAL_PRIM_PRRANGE_H
#define NIMBAL_PRIM_PRRANGE_H

#include <cstdint>

#include "prim/prList.h"

class prPair {
 public:
  prPair& operator=(const prPair&) = default;
  bool operator==(const prPair& other) const {
    return first_ == other.first_ && second_ == other.second_;
  }
  bool operator!=(const prPair& other) const { return !(*this == other); }

 protected:
  prPair() : first_(0), second_(0) {}
  prPair(std::int32_t first, std::int32_t second) : first_(first), second_(second) {}
  prPair(const prPair&) = default;

  std::int32_t first_;
  std::int32_t second_;
};

class prPoint : public prPair {
 public:
  prPoint() = default;
  prPoint(std::int32_t x, std::int32_t y) : prPair(x, y) {}
  std::int32_t& X() { return first_; }
  std::int32_t& Y() { return second_; }
  std::int32_t X() const { return first_; }
  std::int32_t Y() const { return second_; }
};

class prDimension : public prPair {
 public:
  prDimension() = default;
  prDimension(std::int32_t width, std::int32_t height) : prPair(width, height) {}
  std::int32_t& Width() { return first_; }
  std::int32_t& Height() { return second_; }
  std::int32_t Width() const { return first_; }
  std::int32_t Height() const { return second_; }
};

class prRange : public prPair {
 public:
  prRange() = default;
  prRange(std::int32_t min, std::int32_t max) : prPair(min, max) {}
  std::int32_t& Min() { return first_; }
  std::int32_t& Max() { return second_; }
  std::int32_t Min() const { return first_; }
  std::int32_t Max() const { return second_; }
};

class prSelection : public prPair {
 public:
  prSelection() = default;
  prSelection(std::int32_t start, std::int32_t end) : prPair(start, end) {}
  std::int32_t& Start() { return first_; }
  std::int32_t& End() { return second_; }
  std::int32_t Start() const { return first_; }
  std::int32_t End() const { return second_; }
};

class prLargeRange {
 public:
  prLargeRange() : min_(0), max_(0) {}
  prLargeRange(std::uint32_t min, std::uint32_t max) : min_(min), max_(max) {}
  std::uint32_t& Min() { return min_; }
  std::uint32_t& Max() { return max_; }
  std::uint32_t Min() const { return min_; }
  std::uint32_t Max() const { return max_; }

 private:
  std::uint32_t min_;
  std::uint32_t max_;
};

class prRectangle {
 public:
  prRectangle() : left_(0), top_(0), right_(0), bottom_(0) {}
  prRectangle(const prPoint& topLeft, const prPoint& bottomRight)
      : left_(topLeft.X()), top_(topLeft.Y()), right_(bottomRight.X()), bottom_(bottomRight.Y()) {}
  // Note the order: top, left, bottom, right.
  prRectangle(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right)
      : left_(left), top_(top), right_(right), bottom_(bottom) {}
  prRectangle(const prPoint& origin, const prDimension& size)
      : left_(origin.X()),
        top_(origin.Y()),
        right_(origin.X() + size.Width()),
        bottom_(origin.Y() + size.Height()) {}

  std::int32_t& Left() { return left_; }
  std::int32_t& Top() { return top_; }
  std::int32_t& Right() { return right_; }
  std::int32_t& Bottom() { return bottom_; }
  std::int32_t Left() const { return left_; }
  std::int32_t Top() const { return top_; }
  std::int32_t Right() const { return right_; }
  std::int32_t Bottom() const { return bottom_; }
  prPoint TopLeft() const { return prPoint(left_, top_); }
  prPoint BottomRight() const { return prPoint(right_, bottom_); }
  std::int32_t Width() const { return right_ - left_; }
  std::int32_t Height() const { return bottom_ - top_; }
  prDimension Size() const { return prDimension(Width(), Height()); }
  bool operator==(const prRectangle& o) const {
    return left_ == o.left_ && top_ == o.top_ && right_ == o.right_ && bottom_ == o.bottom_;
  }
  bool operator!=(const prRectangle& o) const { return !(*this == o); }
  // The smallest rectangle holding both.
  prRectangle Union(const prRectangle& other) const;
  // Edges included.
  bool PtInRect(const prPoint& point) const {
    return left_ <= point.X() && point.X() <= right_ && top_ <= point.Y() && point.Y() <= bottom_;
  }

 private:
  std::int32_t left_;
  std::int32_t top_;
  std::int32_t right_;
  std::int32_t bottom_;
};

// A set of numbers as ranges, owned, ordered by minimum (for equal minima the
// larger maximum goes after).
class prMultipleRange : public prOrdListLargeRange {
 public:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

  prMultipleRange();
  // Copies the ranges and the error fields, not the GetString text.
  prMultipleRange(const prMultipleRange& other);
  prMultipleRange& operator=(const prMultipleRange& other);
  ~prMultipleRange() override;

  // Adds one range in order, taking ownership.
  void Insert(prLargeRange* range) { prOrdListLargeRange::Insert(range); }
  // Parses text such as "1-3,5,9-" (an open range ends at high; numbers
  // outside [low, high] are invalid) and adds its ranges, then tidies. False
  // on a syntax error: GetErrorInfo gives the offending token's byte offset
  // and length, and the ranges read before it stay in the set.
  bool Insert(const char* text, unsigned long low, unsigned long high);
  void GetErrorInfo(unsigned& position, unsigned& length) const {
    position = error_position_;
    length = error_length_;
  }
  // The set as text ("" when empty), after tidying. The text belongs to this
  // object until the next GetString or its destruction.
  char* GetString();
  // Merges overlapping and adjacent ranges.
  void TidyUp();
  // How many numbers the set holds.
  unsigned long Sum();
  // Adds delta to every minimum and maximum (modulo 2^32).
  void IncAll(long delta);
  // The n-th number (from 0) in ascending order, or kNoEntry when n >= Sum().
  std::uint32_t GetEntry(unsigned long n);

  static int Compare(prLargeRange* newItem, prLargeRange* listItem);

 private:
  unsigned error_position_;
  unsigned error_length_;
  char* text_;
};

#endif  // NIMBAL_PRIM_PRRANGE_H
