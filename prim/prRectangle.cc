// prRectangle.cc: rectangle operations beyond the inline accessors.
#include <algorithm>

#include "prim/prRange.h"

prRectangle prRectangle::Union(const prRectangle& other) const {
  return prRectangle(std::min(top_, other.top_), std::min(left_, other.left_),
                     std::max(bottom_, other.bottom_), std::max(right_, other.right_));
}
