// MarcReader.h: MARC 21 records from ISO 2709 or MARCXML, read with YAZ and
// libxml2, and the field map that turns their tags into database fields.
//
// Field map lines (blank lines and "#" comments are skipped):
//   TAG[/FROM-TO] SUBFIELDS FIELD [subdivisions]
//   001 - AN            a control field, whole
//   008/07-10 - PY      bytes 7 to 10 of a control field
//   245 abnp TI         subfields a, b, n, p of each 245, joined by blanks
//   650 avxyz SU subdivisions   v, x, y, z are joined by " -- "
//   856 u UR            "*" as SUBFIELDS takes every subfield
// Invariant of a parsed map: every FIELD is a plain field of the database.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/InputFile.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct MarcField {
  std::string tag;
  std::string indicators;  // data fields only
  std::string data;        // control fields only
  std::vector<std::pair<char, std::string>> subfields;
  bool IsControl() const { return subfields.empty() && indicators.empty(); }
};

struct MarcRecord {
  std::string leader;
  std::vector<MarcField> fields;
};

// Reads the records of an input one at a time: MARCXML when its first
// non-blank byte is "<", else ISO 2709 (MARC-8 is converted to UTF-8 as the
// leader says). `name` names the input in errors ("opera.xml record 3: ...").
// Invariants:
//  (1) memory is bounded by the record cap: MARCXML is parsed as a stream
//      (libxml2's push parser) and ISO 2709 one record at a time;
//  (2) MARCXML never declares or expands entities and never loads a DTD or
//      any other file: an entity declaration, or a reference to an entity
//      other than the five predefined ones, stops the reading with an error;
//  (3) a record gives an error, never a record, when its ISO 2709 structure
//      is damaged (base address, directory, field lengths, terminators) or
//      when it has no fields; SkipDamaged then passes over it.
class MarcReader {
 public:
  // A record of more than `max_record_bytes` bytes, counted from the end of
  // the one before, is an error.
  MarcReader(std::unique_ptr<InputStream> input, std::string name,
             std::size_t max_record_bytes = kDefaultRecordBytes);
  MarcReader(std::string data, std::string name);
  ~MarcReader();
  MarcReader(const MarcReader&) = delete;
  MarcReader& operator=(const MarcReader&) = delete;

  // The next record, or *end. A failure names the file and the record
  // ("opera.xml record 3 (line 80): ..."); the reader gives nothing after it.
  Status Next(MarcRecord* record, bool* end);
  // The record Next gave last ("opera.xml record 3").
  std::string Where() const;
  // After a failed Next: passes over the damaged record, so that Next gives
  // the record after it (numbered on). True when reading can go on; false
  // when the input itself failed (a read error, a cap, a file that ends
  // inside a record) or the MARCXML parser stopped, which it does at the
  // first error that is not within one record.
  bool SkipDamaged();

 private:
  Status NextIso(MarcRecord* record, bool* end);
  Status NextXml(MarcRecord* record, bool* end);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A key for a record that has no accession number of its own: "digest:"
// and 32 hex digits of a BLAKE2b hash of its fields (tags, indicators,
// subfields, control data; not the leader, whose lengths depend on how the
// record was written). The same record from ISO 2709 or MARCXML gets the
// same key.
std::string ContentKey(const MarcRecord& record);

struct MapRule {
  std::string tag;
  int from = -1, to = -1;  // control field slice, inclusive
  std::string subfields;   // empty: whole control field; "*": all
  std::string field;
  bool subdivisions = false;
};

Status ParseFieldMap(std::string_view text, const Database& db, std::vector<MapRule>* rules);
// The database fields that `rules` make of one MARC record; the accession
// number is the value of the field "AN" when the map fills it.
InputRecord ApplyFieldMap(const MarcRecord& marc, const std::vector<MapRule>& rules);

// A RecordSource over a MARC input and a field map. A record that the map
// gives no accession number is keyed by ContentKey, so that loading it again
// replaces it; such records are marked `content_key`.
class MarcSource : public RecordSource {
 public:
  MarcSource(std::unique_ptr<InputStream> input, std::string name, std::vector<MapRule> rules,
             std::size_t max_record_bytes = kDefaultRecordBytes)
      : reader_(std::move(input), std::move(name), max_record_bytes), rules_(std::move(rules)) {}
  MarcSource(std::string data, std::string name, std::vector<MapRule> rules)
      : reader_(std::move(data), std::move(name)), rules_(std::move(rules)) {}
  Status Next(InputRecord* record, bool* end) override;
  std::string Where() const override { return reader_.Where(); }
  bool SkipDamaged() override { return reader_.SkipDamaged(); }

 private:
  MarcReader reader_;
  std::vector<MapRule> rules_;
};

}  // namespace qdb
