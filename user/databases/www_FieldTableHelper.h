// www_FieldTableHelper.h: the macro group "Field Table Macros": pick lists,
// names and per-field loops over the field tables of the opened selection,
// and the field families of a mixed selection.
//
// A field family is the group of opened databases that share a set
// identifier. The families, and the lists of the fields that every family
// or some families share, are built by "QX.FIELD.BUILDLIST" (or by the first
// "qx.field.family.foreach" when none exist) and kept for the life of the
// process; a build for the same databases (the same joined names) does
// nothing.
// Invariants:
//  (1) families run newest first;
//  (2) a field is in a shared list only when more than one family has it;
//  (3) the rebuild key names the databases the families were built for.
#pragma once

#include <string>
#include <vector>

#include "coreapi/core_Field.h"
#include "user/macro/www_MacroHelper.h"

class www_FieldTableHelper : public www_MacroHelper {
 public:
  struct Entry {
    core_Field field;
    bool inAll = false;
    bool inSome = false;
    bool limit = false;
    bool displayIndex = false;
    bool sortable = false;
  };
  struct Family {
    std::string setid;
    std::string name;
    bool plainList = false;
    std::vector<Entry> entries;
  };

  explicit www_FieldTableHelper(www_Session* session);

  // Builds the families of the opened selection; nothing without one, or
  // when the selection's databases are those of the last build.
  void BuildFamilies();
  bool FamiliesExist() const { return exist_; }
  const std::vector<Family>& Families() const { return families_; }
  const std::vector<Entry>& SharedByAll() const { return shared_all_; }
  const std::vector<Entry>& SharedBySome() const { return shared_some_; }

 private:
  std::vector<Family> families_;
  std::vector<Entry> shared_all_;
  std::vector<Entry> shared_some_;
  std::string rebuild_key_;
  bool exist_ = false;
};

// Registry factory: helper 3 of the fixed search order.
www_MacroHelper* NewFieldTableHelper(www_Session* session);

// Two fields are the same field when their short names are equal and,
// unless `wanted` is universal, their long names are equal without regard
// to case.
bool SameField(const core_Field& wanted, const core_Field& other);
// The family display name shortened to what it shares with `name`, cut at
// a blank (see the .cc).
std::string SharedFamilyName(const std::string& family, const std::string& name);
