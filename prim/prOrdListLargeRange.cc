// prOrdListLargeRange.cc: the ordered list of owned prLargeRange copies.
#include "prim/prList.h"
#include "prim/prRange.h"

// Adapts the untyped ordered list to prLargeRange by supplying the deletion, copying and
// comparison of items. The base gets a null comparison because the typed one is kept here and
// applied by CompareItems.
prOrdListLargeRange::prOrdListLargeRange(prLargeRangeCompare compare, bool ownsItems)
    : prOrdList(nullptr, ownsItems), typed_compare_(compare) {}

prOrdListLargeRange::prOrdListLargeRange(const prOrdListLargeRange& other)
    : prOrdList(nullptr, other.OwnsItems()), typed_compare_(other.typed_compare_) {
  // Runs in the body, when the object already has this class's type, so virtual calls made by the
  // base can reach CopyItem.
  prOrdList::operator=(other);
}

prOrdListLargeRange& prOrdListLargeRange::operator=(const prOrdListLargeRange& other) {
  if (this != &other) {
    typed_compare_ = other.typed_compare_;
    prOrdList::operator=(other);
  }
  return *this;
}

// Once this destructor has finished, virtual calls no longer reach DeleteItem here, so the items
// must go now.
prOrdListLargeRange::~prOrdListLargeRange() { CleanUp(); }

void prOrdListLargeRange::DeleteItem(void* item) { delete static_cast<prLargeRange*>(item); }

void* prOrdListLargeRange::CopyItem(void* item) {
  return new prLargeRange(*static_cast<prLargeRange*>(item));
}

int prOrdListLargeRange::CompareItems(void* newItem, void* listItem) {
  // Without a comparison, items keep their order of arrival.
  if (typed_compare_ == nullptr) return 0;
  return typed_compare_(static_cast<prLargeRange*>(newItem), static_cast<prLargeRange*>(listItem));
}
