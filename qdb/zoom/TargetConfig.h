// TargetConfig.h: one Z39.50 target searched as a database, configured in
// one file ("NAME.target"):
//
//   [target]
//   host = 127.0.0.1          where the target listens
//   port = 210
//   database = Default        its database name
//   syntax = usmarc           usmarc (ISO 2709) or marcxml
//   timeout = 10              seconds for each exchange (1 to 300)
//   fieldmap = loc-marc.fieldmap   MARC tags to fields (beside this file)
//   max_hits = 100000         result positions kept per search
//   use.TI = 4                the Bib-1 use attribute of each searchable field
//   use.AU = 1003
//   [database]                the rest is a database definition: the
//   id = ZEBRA                entry's items and its field table
//   [field TI] ...
//
// Invariants of a parsed config: (1) host is non-empty and port in 1..65535;
// (2) every use.X names a plain field of the definition and a positive
// number; (3) the field map names only fields of the definition.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Definition.h"
#include "qdb/engine/MarcReader.h"
#include "qdb/engine/Status.h"

namespace qdb::zoom {

enum class RecordSyntax { kUsmarc, kMarcXml };

struct TargetConfig {
  std::string path;  // the file it came from
  std::string host;
  int port = 210;
  std::string database = "Default";
  RecordSyntax syntax = RecordSyntax::kUsmarc;
  int timeout_seconds = 10;
  std::size_t max_hits = 100000;
  std::map<std::string, int> use;  // upper-cased short name -> Bib-1 use attribute
  Definition definition;
  std::vector<MapRule> field_map;

  const std::string& Id() const;
  // "host:port/database", as shown in messages.
  std::string Address() const;
  // The use attribute of a field, 0 when the target has none for it.
  int UseOf(std::string_view short_name) const;
};

// Parses the text of a target file; `path` names it in errors and is where
// the field map is looked for. `read_file` reads the field map (tests give
// their own).
Status ParseTargetConfig(std::string_view text, const std::string& path, TargetConfig* out);

// Reads and parses one target file.
Status LoadTargetConfig(const std::string& path, TargetConfig* out);

}  // namespace qdb::zoom
