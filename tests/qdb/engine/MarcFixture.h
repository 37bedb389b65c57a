// MarcFixture.h: small MARC records made in the tests, in ISO 2709 and
// MARCXML, and the fixture database with a field map for them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qdb/engine/MarcReader.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb::test {

// A field as ISO 2709 holds it: the tag, and the bytes before the field
// terminator (indicators and "\x1f" subfields for a data field).
using IsoField = std::pair<std::string, std::string>;

// One well-formed ISO 2709 record (UTF-8, entry map 4500).
inline std::string IsoRecord(const std::vector<IsoField>& fields) {
  std::string directory, data;
  for (const auto& [tag, body] : fields) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "%.3s%04zu%05zu", tag.c_str(), body.size() + 1, data.size());
    directory += entry;
    data += body + "\x1e";
  }
  directory += "\x1e";
  char leader[32];
  std::size_t base = 24 + directory.size();
  std::snprintf(leader, sizeof leader, "%05zunam a22%05zu   4500", base + data.size() + 1, base);
  return leader + directory + data + "\x1d";
}

// A bibliographic record with a control number (none when `id` is empty)
// and a title.
inline std::string IsoBook(const std::string& id, const std::string& title) {
  std::vector<IsoField> fields;
  if (!id.empty()) fields.emplace_back("001", id);
  fields.emplace_back("245",
                      "00\x1f"
                      "a" +
                          title);
  return IsoRecord(fields);
}

inline std::string XmlBook(const std::string& id, const std::string& title) {
  std::string out = "<record><leader>00000nam a2200000   4500</leader>";
  if (!id.empty()) out += "<controlfield tag=\"001\">" + id + "</controlfield>";
  return out + "<datafield tag=\"245\" ind1=\"0\" ind2=\"0\"><subfield code=\"a\">" + title +
         "</subfield></datafield></record>";
}

inline std::string XmlCollection(const std::string& records, const std::string& prolog = "") {
  return "<?xml version=\"1.0\"?>\n" + prolog +
         "<collection xmlns=\"http://www.loc.gov/MARC21/slim\">" + records + "</collection>\n";
}

// 001 to AN and 245 $a to TI, over the fixture database's fields.
inline std::vector<MapRule> BookMap(const Database& db) {
  std::vector<MapRule> rules;
  Status s = ParseFieldMap("001 - AN\n245 a TI\n", db, &rules);
  EXPECT_TRUE(s.ok()) << s.message();
  return rules;
}

// Loads `data` as MARC into `db` one record a batch; the load's status.
inline Status LoadMarc(Database& db, const std::string& data, const std::string& name,
                       LoadResult* result) {
  MarcSource source(data, name, BookMap(db));
  LoadOptions options;
  options.batch_size = 1;
  return LoadRecords(db, source, options, result);
}

}  // namespace qdb::test
