// core_Record: one record of one database, read with a field list and a
// markup level (484 display, 4 print, 0 raw: see qdb/README.md), and its
// fields (core_RecordField). Copies are independent records.
// Invariants:
//  (1) fields are read from the database when first asked for after a
//      change of field list or markup, never before;
//  (2) references to fields stay valid until the next SetFieldList,
//      SetMarkupLevel or assignment of the record.
#ifndef COREAPI_CORE_RECORD_H
#define COREAPI_CORE_RECORD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Pipe.h"

class core_Database;
namespace qdb {
struct HighlightTerm;
}

class core_RecordField : public core_Pipe {
 public:
  core_RecordField() = default;
  prString GetAll(void* /*unused*/ = nullptr) override;
  const char* GetText() const { return text_.c_str(); }
  const char* GetShortName() const { return shortName_.c_str(); }
  const char* GetLongName() const { return longName_.c_str(); }
  bool IsFullText() const { return fullText_; }
  // 1 when the record has the field.
  int AtValidField() const { return valid_ ? 1 : 0; }
  // The number of the record the field belongs to (its normalized number).
  unsigned long GetRecordNumber() const { return record_; }
  // Record numbers are already absolute in their database.
  static unsigned long NormalizeRecordNumber(unsigned long n) { return n; }

 private:
  friend class core_Record;
  std::string shortName_;
  std::string longName_;
  std::string text_;
  bool fullText_ = false;
  bool valid_ = false;
  unsigned long record_ = 0;
};

class core_Record {
 public:
  using Highlights = std::shared_ptr<const std::vector<qdb::HighlightTerm>>;

  // An empty record (no database, no fields).
  core_Record();
  // REQUIRES: db is a single database (not a selection).
  core_Record(core_Database* db, std::uint32_t id, Highlights highlights = nullptr);
  core_Record(const core_Record& other);
  core_Record& operator=(const core_Record& other);
  ~core_Record();

  // A comma list of short names, sets and groups ("*A", "*R", "HITS", ...);
  // a piece "NAME:SETID" counts only on databases of that set identifier;
  // empty means every field that is not hidden.
  void SetFieldList(const char* list);
  void SetFieldList(const prString& list) { SetFieldList(static_cast<const char*>(list)); }
  const char* GetFieldList() const { return fieldList_.c_str(); }
  void SetMarkupLevel(unsigned level);
  unsigned GetMarkupLevel() const { return markup_; }

  unsigned long CountFields();
  // Field i of the field list's fields present in the record; out of range
  // gives a field that is not valid. Makes i the current field.
  core_RecordField& operator[](unsigned long i);
  core_RecordField& operator[](int i) {
    return (*this)[static_cast<unsigned long>(i < 0 ? -1 : i)];
  }
  // The field of that short name, whatever the field list; not valid when
  // the record lacks it.
  core_RecordField& operator[](const char* name);
  // The current field (the first until another is asked for).
  core_RecordField& GetCurrent();

  core_Database* GetDatabase() const { return db_; }
  unsigned long GetNormalizedRecordNumber() const { return id_; }
  // The field list the record was given last (its array's, unless changed).
  const char* GetPreferedFieldList() const { return fieldList_.c_str(); }
  // The accession number and the date the record was added (YYYY-MM-DD).
  const char* GetAccession();
  const char* GetDateAdded();
  // Whether the record could be read (false also for an empty record).
  bool IsValid();

  const Highlights& GetHighlights() const { return highlights_; }

 private:
  void Load();
  void Invalidate();

  core_Database* db_ = nullptr;
  std::uint32_t id_ = 0;
  Highlights highlights_;
  std::string fieldList_;
  unsigned markup_ = 0;
  bool loaded_ = false;
  bool valid_ = false;
  std::string accession_;
  std::string dateAdded_;
  std::vector<core_RecordField> fields_;
  std::vector<std::unique_ptr<core_RecordField>> named_;
  core_RecordField invalid_;
  unsigned long current_ = 0;
};

#endif
