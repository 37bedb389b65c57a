// core_RecordSorter: the records of another array in sorted order. Sort
// fields: "F,a" or "F,d" (ascending, descending; without a direction
// ascending), several separated by ";". Values compare as numbers when both
// begin with a digit, otherwise without regard to case; records lacking the
// field go last; equal records keep their order. Before Sort, and for the
// records outside the sorted span, the order is the array's.
#ifndef COREAPI_CORE_RECORDSORTER_H
#define COREAPI_CORE_RECORDSORTER_H

#include <string>
#include <vector>

#include "coreapi/core_RecordArray.h"

class core_Callback;

class core_RecordSorter : public core_RecordArray {
 public:
  // array must outlive the sorter; callback is accepted (null).
  explicit core_RecordSorter(core_RecordArray* array, core_Callback* callback = nullptr);

  void SetSortFields(const char* fields);
  const char* GetSortFields() const { return fields_.c_str(); }
  // Sorts count records from first (clipped to the array).
  void Sort(unsigned long first, unsigned long count);

  unsigned long CountRecords() override { return array_->CountRecords(); }
  core_RecordArray* NewCopy() override { return new core_RecordSorter(*this); }
  core_Database* GetDatabase() override { return array_->GetDatabase(); }

 protected:
  core_RecordSorter(const core_RecordSorter& other) = default;
  bool RecordAt(unsigned long i, core_Record* out) override;

 private:
  core_RecordArray* array_;
  std::string fields_;
  std::vector<unsigned long> order_;  // order_[i]: the array's index shown at i
};

#endif
