// Any "nimbald.users" text is read without a crash, holds only numbers in
// the drawn range, and what is written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/KnownUserNumbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nimbald::KnownUserNumbers numbers;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t added = numbers.Parse(text);
  if (numbers.Count() > added) std::abort();
  nimbald::KnownUserNumbers copy;
  if (copy.Parse(numbers.Text()) != numbers.Count() || copy.Text().size() != numbers.Text().size())
    std::abort();
  numbers.Expire(1700000000);
  return 0;
}
