// fuzz_query_parser.cc: any text through the retrieval language parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qdb/engine/Query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qdb::ParsedQuery q = qdb::ParseQuery(std::string_view(reinterpret_cast<const char*>(data), size));
  if (q.ok()) (void)qdb::DescribeQuery(*q.root());
  return 0;
}
