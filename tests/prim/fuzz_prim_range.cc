// Fuzzes prMultipleRange parsing and the delimited-list operations of
// prString with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "prim/prRange.h"
#include "prim/prString.h"

// Runs one input through range parsing and then through list splitting and editing, trapping when
// a result breaks a relation that must hold for any bytes. The first three bytes do double duty:
// they stay part of the text and also choose the two limits and the delimiter. A rejected Insert
// does not end the run, so whatever ranges were kept before the error are checked too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  unsigned long low = size > 0 ? data[0] % 4 : 0;
  unsigned long high = size > 1 ? 1000ul * data[1] : 100;

  prMultipleRange ranges;
  if (!ranges.Insert(text.c_str(), low, high)) {
    unsigned position = 0, length = 0;
    ranges.GetErrorInfo(position, length);
    if (position > text.size() || length > text.size()) __builtin_trap();
  }
  ranges.GetString();
  unsigned long sum = ranges.Sum();
  // Entries count from 0: with a sum of 4, entry 3 must exist and entry 4 must not.
  if (sum != 0 && ranges.GetEntry(sum - 1) == prMultipleRange::kNoEntry) __builtin_trap();
  if (ranges.GetEntry(sum) != prMultipleRange::kNoEntry) __builtin_trap();
  prMultipleRange copy(ranges);
  copy.IncAll(-3);
  copy.TidyUp();

  prString list(text.c_str(), static_cast<unsigned>(text.size()));
  char delimiter = size > 2 ? static_cast<char>(data[2]) : ',';
  unsigned items = 0;
  for (prString item = list.FirstSubstring(delimiter); item.GetSize() != 0;
       item = list.NextSubstring(delimiter)) {
    if (++items > size + 1) __builtin_trap();  // every item consumes bytes
  }
  prString edited(list);
  edited.DeleteSubstring(list.FirstSubstring(','), delimiter);
  edited.DeleteSubstrings(prString(text.c_str() + size / 2), delimiter);
  edited.AppendSubstring(list, delimiter);
  if (edited.GetSize() > 2 * list.GetSize() + 1) __builtin_trap();
  return 0;
}
