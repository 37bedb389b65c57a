// Field-group registration: groups of fields a caller defines on a
// database's core object (core_Database::GetCoreObject()). A registered
// group appears in the database's field tables and field lists like the
// built-in ones ("*A", "*R", "*F", "*SEPARATE", "*H"), replacing a built-in
// group of the same short name ("HITS" names "*H"). Registrations are kept
// with the database's information, so they last for the process.
#ifndef COREAPI_CORE_FIELDGROUPS_H
#define COREAPI_CORE_FIELDGROUPS_H

#include <cstddef>

class core_Field;

// Whether a plain field belongs to a group.
using core_FieldGroupTest = bool (*)(const core_Field& field);

struct core_FieldGroupRecord {
  int kind = 2;  // 2: a group (other kinds are skipped)
  const char* shortName = nullptr;
  const char* members = nullptr;  // comma list; empty: use the test
  const char* longName = nullptr;
  unsigned long flags = 0;
  core_FieldGroupTest isMember = nullptr;  // null: the built-in test of that
                                           // group, else no members
  int indexType = 0;
};

// Registers count records on the database whose core object is coreObject
// (a selection registers on every member). Returns the number registered;
// 0 for a null object.
std::size_t core_RegisterFieldGroups(void* coreObject, const core_FieldGroupRecord* records,
                                     std::size_t count);

#endif
