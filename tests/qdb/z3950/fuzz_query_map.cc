// fuzz_query_map.cc: any bytes as PQF (parsed by YAZ into RPN) and as CQL,
// written in the retrieval language; whatever comes out must parse.
#include <yaz/pquery.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qdb/engine/Definition.h"
#include "qdb/engine/Query.h"
#include "qdb/z3950/QueryMap.h"

// Feeds the same bytes to the CQL and the RPN translators and aborts when a query they accept is
// refused by ParseQuery. A refusal by a translator is a normal outcome. The scan clause is run
// last just to exercise it, with its result ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the life of the process, so later inputs skip that work.
  static qdb::FieldTable* fields = [] {
    qdb::Definition def;
    qdb::ParseDefinition(
        "[database]\nid = X\n[field TI]\nflags = searchable\n[field AU]\nflags = searchable\n"
        "[field PY]\nflags = searchable range\n",
        &def);
    return new qdb::FieldTable(def.fields);
  }();
  static qdb::z3950::FieldMap* map = new qdb::z3950::FieldMap(*fields, {});
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  qdb::z3950::Diagnostic diag;
  if (qdb::z3950::CqlToQuery(text, *map, &out, &diag) && !qdb::ParseQuery(out).ok()) {
    std::fprintf(stderr, "CQL gave \"%s\": %s\n", out.c_str(),
                 qdb::ParseQuery(out).error().text.c_str());
    std::abort();
  }
  // The PQF parser takes a C string and would see only the part before a zero byte.
  if (text.find('\0') != std::string::npos) return 0;
  ODR odr = odr_createmem(ODR_DECODE);
  YAZ_PQF_Parser parser = yaz_pqf_create();
  Z_RPNQuery* q = yaz_pqf_parse(parser, odr, text.c_str());
  if (q && qdb::z3950::RpnToQuery(*q, *map, &out, &diag) && !qdb::ParseQuery(out).ok()) {
    std::fprintf(stderr, "RPN gave \"%s\": %s\n", out.c_str(),
                 qdb::ParseQuery(out).error().text.c_str());
    std::abort();
  }
  std::string field, term;
  qdb::z3950::CqlScanStart(text, *map, &field, &term, &diag);
  yaz_pqf_destroy(parser);
  // The parsed query lives in this memory, so it is released only after the last use of q.
  odr_destroy(odr);
  return 0;
}
