// fuzz_marc_loader.cc: any bytes as ISO 2709 or MARCXML through the reader
// and a field map.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qdb/engine/MarcReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qdb::MapRule> rules(2);
  rules[0].tag = "245";
  rules[0].subfields = "*";
  rules[0].field = "TI";
  rules[1].tag = "008";
  rules[1].from = 7;
  rules[1].to = 10;
  rules[1].field = "PY";
  qdb::MarcSource source(std::string(reinterpret_cast<const char*>(data), size), "fuzz", rules);
  for (int i = 0; i < 1000; ++i) {
    qdb::InputRecord r;
    bool end = false;
    if (!source.Next(&r, &end).ok() || end) break;
  }
  return 0;
}
