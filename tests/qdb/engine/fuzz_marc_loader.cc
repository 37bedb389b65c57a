// fuzz_marc_loader.cc: any bytes as ISO 2709 or MARCXML through the reader
// and a field map, once with the default caps and once with caps small
// enough that the record and file caps are reached; past every damaged
// record that can be passed over (as load --skip-bad does).
#include <cstddef>
#include <cstdint>
#include <string>

#include "qdb/engine/MarcReader.h"

namespace {

void ReadAll(qdb::MarcSource& source) {
  for (int i = 0; i < 1000; ++i) {
    qdb::InputRecord r;
    bool end = false;
    if (!source.Next(&r, &end).ok()) {
      if (source.SkipDamaged()) continue;
      break;
    }
    if (end) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No rule fills AN, so every record is keyed by its content.
  std::vector<qdb::MapRule> rules(2);
  rules[0].tag = "245";
  rules[0].subfields = "*";
  rules[0].field = "TI";
  rules[1].tag = "008";
  rules[1].from = 7;
  rules[1].to = 10;
  rules[1].field = "PY";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  qdb::MarcSource plain(bytes, "fuzz", rules);
  ReadAll(plain);
  qdb::MarcSource capped(qdb::InputStream::FromString(bytes, 4096), "fuzz", rules, 512);
  ReadAll(capped);
  return 0;
}
