// core_RecordArray.cc: the records an array hands out, and the cached array.
#include "coreapi/core_RecordArray.h"

// Hands out records by index and keeps each one in handedOut_, so asking again returns the same
// object with whatever it has loaded. CountRecords() and RecordAt() supply the records; field list
// and markup level are applied on handing out, and later changes are passed on to records already
// out.
core_RecordArray::~core_RecordArray() = default;

// Only the settings are copied; records handed out stay with the original array.
core_RecordArray::core_RecordArray(const core_RecordArray& other)
    : fieldList_(other.fieldList_),
      markup_(other.markup_),
      cacheAhead_(other.cacheAhead_),
      callback_(other.callback_) {}

core_Record& core_RecordArray::operator[](unsigned long i) {
  auto it = handedOut_.find(i);
  if (it != handedOut_.end()) return it->second;
  core_Record record;
  unsigned long count = CountRecords();
  // An unknown count is treated like an index out of range: the caller gets the freshly reset
  // empty_.
  if (count == kUnknownCount || i >= count || !RecordAt(i, &record)) {
    empty_ = core_Record();
    return empty_;
  }
  record.SetFieldList(fieldList_.c_str());
  record.SetMarkupLevel(markup_);
  return handedOut_.emplace(i, std::move(record)).first->second;
}

void core_RecordArray::SetFieldList(const prString& list) {
  fieldList_ = static_cast<const char*>(list);
  for (auto& [i, r] : handedOut_) r.SetFieldList(fieldList_.c_str());
}

void core_RecordArray::SetMarkupLevel(unsigned level) {
  markup_ = level;
  for (auto& [i, r] : handedOut_) r.SetMarkupLevel(level);
}

unsigned long core_RecordArray::GetCount() {
  unsigned long n = CountRecords();
  return n == kUnknownCount ? 0 : n;
}

core_Database* core_CachedRecordArray::GetDatabase() {
  if (db_) return db_;
  return records_.empty() ? nullptr : records_.front().GetDatabase();
}

bool core_CachedRecordArray::RecordAt(unsigned long i, core_Record* out) {
  if (i >= records_.size()) return false;
  *out = records_[i];
  return true;
}
