// core_RecordArray: records addressed from 0, read with the array's field
// list and markup level. Subclasses say which record stands at a position
// (RecordAt); the array keeps the records it handed out, so a reference
// from operator[] stays valid for the life of the array.
// core_CachedRecordArray holds records added to it.
#ifndef COREAPI_CORE_RECORDARRAY_H
#define COREAPI_CORE_RECORDARRAY_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Record.h"

class core_Database;
class core_Callback;

class core_RecordArray {
 public:
  static constexpr unsigned long kUnknownCount = 4294967295ul;

  core_RecordArray() = default;
  virtual ~core_RecordArray();

  // Record i; out of range gives an empty record.
  virtual core_Record& operator[](unsigned long i);
  // The number of records, kUnknownCount while not known.
  virtual unsigned long CountRecords() = 0;
  // Kept for the callers' sake: records are read one at a time when asked.
  virtual void SetCacheAhead(unsigned long count) { cacheAhead_ = count; }
  virtual void SetCallback(core_Callback* callback) { callback_ = callback; }
  // Applies to records handed out already and to later ones.
  virtual void SetFieldList(const prString& list);
  virtual void SetMarkupLevel(unsigned level);
  // A new array over the same records (the caller owns it).
  virtual core_RecordArray* NewCopy() = 0;

  // CountRecords, with an unknown count given as 0.
  unsigned long GetCount();
  // The database the array's records come from (a selection for a search
  // over one); null when there is none.
  virtual core_Database* GetDatabase() { return nullptr; }
  const char* GetFieldList() const { return fieldList_.c_str(); }
  unsigned GetMarkupLevel() const { return markup_; }

 protected:
  core_RecordArray(const core_RecordArray& other);
  // Fills *out with the record at i (database, number, highlights); false
  // when there is none.
  virtual bool RecordAt(unsigned long i, core_Record* out) = 0;
  // Forgets the records handed out (after the array's contents change).
  void DropHandedOut() { handedOut_.clear(); }

 private:
  std::string fieldList_;
  unsigned markup_ = 0;
  unsigned long cacheAhead_ = 0;
  core_Callback* callback_ = nullptr;
  std::map<unsigned long, core_Record> handedOut_;
  core_Record empty_;
};

class core_CachedRecordArray : public core_RecordArray {
 public:
  core_CachedRecordArray() = default;
  // The database the records are said to come from; the second argument is
  // accepted for the callers' sake (null).
  void SetDatabase(core_Database* db, void* /*unused*/ = nullptr) { db_ = db; }
  void AddRecord(const core_Record& record) { records_.push_back(record); }
  unsigned long CountRecords() override { return records_.size(); }
  core_RecordArray* NewCopy() override { return new core_CachedRecordArray(*this); }
  core_Database* GetDatabase() override;

 protected:
  bool RecordAt(unsigned long i, core_Record* out) override;

 private:
  core_Database* db_ = nullptr;
  std::vector<core_Record> records_;
};

#endif
