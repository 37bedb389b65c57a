// fuzz_tagged_loader.cc: any text as a definition file, a guide, a tagged
// thesaurus, and as tagged records read with the default and small caps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qdb/engine/Definition.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/TaggedReader.h"
#include "qdb/engine/Thesaurus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qdb::Definition def;
  (void)qdb::ParseDefinition(text, &def);
  std::vector<qdb::GuideTopic> topics;
  (void)qdb::ParseGuide(text, "fuzz", &topics);
  std::vector<qdb::ThesaurusEntry> entries;
  std::vector<qdb::Subheading> subs;
  (void)qdb::ParseTaggedThesaurus(text, "fuzz", &entries, &subs);
  // Once with the default caps, once with caps small enough to be reached.
  qdb::TaggedSource plain(text, "fuzz");
  qdb::TaggedSource capped(qdb::InputStream::FromString(text, 4096), "fuzz", "", 512);
  for (qdb::TaggedSource* source : {&plain, &capped}) {
    for (int i = 0; i < 1000; ++i) {
      qdb::InputRecord r;
      bool end = false;
      if (!source->Next(&r, &end).ok()) {
        if (source->SkipDamaged()) continue;  // as load --skip-bad does
        break;
      }
      if (end) break;
    }
  }
  return 0;
}
