// www_RecordHelper.h: the macro group for record display ("Macros that
// control Record Text Extraction"): which list of records a page shows (its
// record source), which slice of it (record number and page size, moved by
// the navigation actions), which fields, sorted or not, and the records
// written into the page in the built-in layout or through a per-record
// template. It also serves the source "_HOTLINK": the records named by the
// QX URLs of "qx.url.p" (followed hotlinks, marked records).
//
// The helper holds no records of its own beyond one request: the current
// array belongs to the helper that resolved the source (the search helper
// for "_SEARCH"), the hotlink array and the sorting wrapper to this helper;
// ResetForRequest drops them all. Navigation state lives in session
// variables, so it survives between requests as persistent variables.
//
// Counts a browser sends are capped by settings: records per page by
// "www.record.howmany.max" (default 100), the sort limit by
// "www.record.sortlimit.max" (default 10000), the QX URLs of "qx.url.p"
// followed by "www.record.marked.max" (default 1000).
// Invariants:
//  (1) the initialisation step runs once per page, before the first record
//      macro of the page (ResetForRequest re-arms it);
//  (2) the sorting wrapper, when there is one, wraps the array resolved in
//      this request and is made at most once per request.
#pragma once

#include <memory>
#include <string>

#include "user/macro/www_MacroHelper.h"

class core_CachedRecordArray;
class core_Database;
class core_Record;
class core_RecordArray;
class core_RecordField;
class core_RecordSorter;

class www_RecordHelper : public www_MacroHelper {
 public:
  explicit www_RecordHelper(www_Session* session);
  ~www_RecordHelper() override;

  // The page's initialisation: the request's "SOURCE", "RECORD" and
  // "ACTION" (an action beginning "RECORD" navigates now).
  void Init() override;
  // "_HOTLINK": the records of "qx.url.p"; null for other names.
  core_RecordArray* GetRecordArray(const char* sourceName) override;
  void ResetForRequest() override;

  // The array of the current source (sorted when asked), made on first
  // need in a request; null when no source answers.
  core_RecordArray* CurrentArray();
  // Resolves the source, sorts, applies the field list, then moves and
  // clamps the record number by `action` ("RECORD.NEXT", "RECORD.PREVIOUS",
  // "RECORD.FIRST", "RECORD.NEXT_SECTION", "RECORD.PRINT" or other).
  void NavigateRecords(const std::string& action);
  // The records of the source in sorted order when "qx.record.sortrecords.p"
  // asks for it and the refusals do not apply; `array` itself otherwise.
  core_RecordArray* SortRecords(core_RecordArray* array);
  // Applies "QX.RECORD.FIELDS.P" (or the database's default list) to the
  // array.
  void ApplyFieldList(core_RecordArray* array, core_Database* db);
  // The record count of the current array (0 without one or when unknown).
  unsigned long Count();
  // The record at "qx.currentrecord" (from 1); null when out of range.
  core_Record* CurrentRecord();

  // The built-in layout of one record, from field `startField`; false when
  // the text limit of a full-text field was reached.
  bool FormatRecord(unsigned long number, unsigned long startField, core_Record& record,
                    std::string& out, bool raw, bool noLimit, bool noNewline);
  // The field's text, formatted for the page (or plain when raw).
  std::string FieldText(core_RecordField& field, core_Database* db, const char* contentType,
                        bool raw);
  // The label of a field by "qx.record.labels.p"; "" for "NONE".
  std::string Label(const char* shortName, const char* longName) const;

  // The records per page after the cap, and the sort limit after its cap.
  long HowMany() const;
  long SortLimit() const;
  bool Sorted() const { return sorter_ != nullptr; }
  // The count written by the last "QX.RECORD.TEXT".
  unsigned long LastWritten() const { return lastWritten_; }
  void SetLastWritten(unsigned long n) { lastWritten_ = n; }
  const std::string& LinkDataType() const { return dataType_; }
  const std::string& LinkContentType() const { return contentType_; }
  const std::string& Action() const { return action_; }

 private:
  bool FormatField(unsigned long number, core_RecordField& field, unsigned long index,
                   core_Record& record, std::string& out, bool crlf, bool raw, bool noLimit,
                   bool noNewline);
  core_RecordArray* BuildHotlinkArray();
  void ReadSource(bool fromInit);

  std::unique_ptr<core_CachedRecordArray> hotlink_;
  core_RecordArray* current_ = nullptr;  // borrowed from its source, or sorter_
  std::unique_ptr<core_RecordSorter> sorter_;
  core_Database* shared_ = nullptr;  // owned; checked in while held
  std::string cachedFieldList_;
  unsigned long lastSection_ = 0;
  unsigned long lastWritten_ = 0;
  std::string action_;
  std::string dataType_;
  std::string contentType_;
};

// Registry factory: helper 11 of the fixed search order.
www_MacroHelper* NewRecordHelper(www_Session* session);

// The macro table of the group, in search order.
const MacroTableRow* RecordMacroTable();
