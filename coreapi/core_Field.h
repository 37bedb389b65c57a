// core_Field: one field of a database's field table: a plain field, a field
// set (with members), or a group the client library defines over the table
// ("*A", "*R", "*F", "*SEPARATE", "*H", field type 2). On a selection, a
// field is the first member's field of that short name.
// A field copies what it describes; it stays valid after its table is gone.
#ifndef COREAPI_CORE_FIELD_H
#define COREAPI_CORE_FIELD_H

#include <string>

#include "prim/prString.h"

class core_Database;
struct FieldInfo_t;

class core_Field {
 public:
  // info is accepted for the callers' sake (always null). The field is
  // empty (GetShortName() "") until SetField finds one.
  explicit core_Field(core_Database* db = nullptr, const FieldInfo_t* info = nullptr);

  // Looks name up (case-blind) in the database's table; false, and the
  // field empty, when the database has no such field. The name asked is
  // kept either way (GetSetName).
  bool SetField(const char* name);
  bool SetField(const prString& name) { return SetField(static_cast<const char*>(name)); }
  const char* GetSetName() const { return setName_.c_str(); }

  const char* GetShortName() const { return shortName_.c_str(); }
  const char* GetLongName() const { return longName_.c_str(); }
  // 0 a field or field set, 2 a group.
  int GetFieldType() const { return fieldType_; }
  // 0 none, 1 words, 2 words in a separate index, 3 headings and words.
  int GetIndexType() const { return indexType_; }
  // The flag word: bit 0 puts the field into "*A"; groups carry their own.
  unsigned long GetFlags() const { return flags_; }
  bool IsFieldSet() const { return isSet_; }
  // A set's or group's members, comma-joined; "" for a plain field.
  const char* GetMemberList() const { return members_.c_str(); }
  const char* GetCustomMemberText() const { return customMembers_.c_str(); }
  int GetDisplayLevel() const { return displayLevel_; }

  bool IsSearchable() const;
  bool IsShowable() const;
  bool IsPrintable() const;
  bool IsDownloadable() const;
  bool IsHidden() const;
  bool IsHideFromUser() const { return IsHidden(); }
  bool IsFocusItem() const;
  bool IsDisplayableIndex() const;
  bool IsRecordSortable() const;
  bool IsRangeSearchable() const;
  bool IsUniversal() const;
  bool IsFullText() const;
  bool IsWideTable() const;
  bool IsDotIndexed() const;
  // Headings are posted twice: whole, and word by word.
  bool IsDoublePosted() const { return indexType_ == 3; }
  unsigned long GetNumberOfSentencesPosted() const { return 0; }

  // An application value kept with the database's information for the
  // process once Update() is called; HasWhateverIWant tells whether one is
  // kept (or set since).
  void SetWhateverIWant(long value) {
    app_ = value;
    hasApp_ = true;
  }
  long GetWhateverIWant() const { return app_; }
  bool HasWhateverIWant() const { return hasApp_; }
  bool Update();

  core_Database* GetDatabase() const { return db_; }
  // The engine's description of the field (opaque); null for groups.
  const void* GetCoreObject() const { return core_; }

 private:
  friend class core_FieldTable;
  friend struct core_FieldMaker;
  core_Database* db_;
  std::string setName_;
  std::string shortName_;
  std::string longName_;
  int fieldType_ = 0;
  int indexType_ = 0;
  unsigned long flags_ = 0;
  unsigned long engineFlags_ = 0;
  bool isSet_ = false;
  std::string members_;
  std::string customMembers_;
  int displayLevel_ = 0;
  long app_ = 0;
  bool hasApp_ = false;
  const void* core_ = nullptr;
};

#endif
