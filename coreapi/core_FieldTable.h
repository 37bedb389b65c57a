// core_FieldTable: the fields of a database or of a selection (the union of
// its members' fields by short name, in member order), with the groups the
// client library defines: "*A" (fields flagged for all), "*R" (databases with
// full text: every shown field but the full text), "*F" (searchable word-
// indexed fields), "*SEPARATE" (index type 2 or 3), "*H" / "HITS" (the
// fields holding a searched word, decided per record), and fields callers
// add (AddField).
// A lookup fills the table's context, walked with GetCount and Skipto.
#ifndef COREAPI_CORE_FIELDTABLE_H
#define COREAPI_CORE_FIELDTABLE_H

#include <vector>

#include "coreapi/core_Field.h"

class core_FieldTable {
 public:
  explicit core_FieldTable(core_Database* db);

  // The context becomes every field of the table (no groups).
  void ClearContext();
  // The context becomes the fields a comma list names (short names, field
  // sets and groups, case-blind; blanks and empty pieces ignored; unknown
  // names skipped), each once. With expand, sets and groups give their
  // member fields instead of themselves. An empty list gives every field.
  // Returns the number of fields in the context (0: none found).
  unsigned long Lookup(const char* criteria, bool expand);
  unsigned long GetCount() const { return context_.size(); }
  // Field index of the context (from 0); null when out of range.
  core_Field* Skipto(unsigned long index);

  // Adds a hidden field (or replaces one of the same short name) to the
  // table of the database, or of every member of a selection, for the life
  // of their information. members: a comma list of short names.
  bool AddField(const char* shortName, const char* longName, const char* members);

  // Every field and group of the table, for the client classes.
  const std::vector<core_Field>& Catalog() const { return fields_; }

 private:
  void Build();
  const core_Field* Find(const char* name) const;
  void Expand(const core_Field& f, int depth, std::vector<core_Field>& out) const;

  core_Database* db_;
  std::vector<core_Field> fields_;  // fields, then groups
  std::size_t groupsStart_ = 0;
  std::vector<core_Field> context_;
};

#endif
