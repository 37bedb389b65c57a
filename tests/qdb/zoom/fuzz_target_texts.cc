// fuzz_target_texts.cc: any bytes as a target file and as a query written
// as PQF; the PQF of a good query must parse in YAZ.
#include <yaz/pquery.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qdb/engine/Query.h"
#include "qdb/zoom/PqfQuery.h"
#include "qdb/zoom/TargetConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qdb::zoom::TargetConfig config;
  // The field map is looked for beside a file that does not exist.
  qdb::zoom::ParseTargetConfig(text, "/nonexistent-nimbal-fuzz/x.target", &config);
  std::string pqf;
  qdb::QueryError error;
  auto use = [](std::string_view f) { return f.size() == 2 ? 4 : 0; };
  if (!qdb::zoom::ToPqf(qdb::ParseQuery(text), use, &pqf, &error).ok()) return 0;
  ODR odr = odr_createmem(ODR_DECODE);
  YAZ_PQF_Parser parser = yaz_pqf_create();
  if (!yaz_pqf_parse(parser, odr, pqf.c_str())) {
    std::fprintf(stderr, "PQF that YAZ refuses: %s\n", pqf.c_str());
    std::abort();
  }
  yaz_pqf_destroy(parser);
  odr_destroy(odr);
  return 0;
}
