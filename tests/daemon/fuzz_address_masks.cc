// Any "nimbal.net" text parses without a crash, and lookups stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "daemon/AddressMaskTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nimbald::AddressMaskTable table;
  table.Parse(text);
  for (const char* address : {"10.1.2.3", "127.0.0.1", "0.0.0.0", "255.255.255.255", "1.2"}) {
    table.Lookup(address);
  }
  std::size_t newline = text.find('\n');
  table.Lookup(text.substr(0, newline == std::string_view::npos ? text.size() : newline));
  return 0;
}
