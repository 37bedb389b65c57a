// MarcExport.h: records written as MARC 21 (MARCXML or ISO 2709) with YAZ.
//
// Roles become tags: accession 001, year 008/07-10 and 260 $c, the first
// author 100 $a and the others 700 $a, title 245 $a, publisher 260 $b,
// edition 250, description 300, series 490, note 500, contents 505,
// abstract 520, subject 650 $a, language 041, ISBN 020, classification
// 050, URL 856 $u. The leader says UTF-8 (position 9 "a").
#pragma once

#include <string>

#include "qdb/engine/Database.h"
#include "qdb/engine/Export.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Status.h"

namespace qdb {

class MarcWriter {
 public:
  explicit MarcWriter(ExportFormat format);  // kMarcXml or kIso2709
  ~MarcWriter();
  MarcWriter(const MarcWriter&) = delete;
  MarcWriter& operator=(const MarcWriter&) = delete;

  // What goes before the first record and after the last (a MARCXML
  // collection element; nothing for ISO 2709).
  std::string Head() const;
  std::string Tail() const;
  // One record; a record YAZ cannot write (a field past ISO 2709's
  // lengths) gives kInvalidArgument and writes nothing.
  Status Write(const RoleValues& record, std::string* out);

 private:
  ExportFormat format_;
  void* marc_;  // yaz_marc_t
};

// Every record of `set` (ids naming no record are passed over) in
// `format`, with the roles the database's items give, appended to *out;
// *written counts the records. Reads them from one snapshot.
Status ExportRecords(Database& db, const ResultSet& set, ExportFormat format, std::string* out,
                     std::size_t* written);

// One record, given by its values, as a whole file of the format.
Status ExportOne(const ExportRecord& record, const ExportItems& items, ExportFormat format,
                 std::string* out);

}  // namespace qdb
