// www_FieldTableHelper.cc: the group's macro table.
#include "user/databases/www_FieldTableHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"qx.field.family.foreach", nullptr}, {"QX.FIELD.MAKELIST.RANGE_SEARCHABLE", nullptr},
    {"QX.FIELD.MAKELIST.LIMIT", nullptr}, {"QX.GETFIELDNAME", nullptr},
    {"QX.FIELD.LIST", nullptr},           {"QX.FIELD.LIST.FOREACH", nullptr},
    {"QX.STRUCTURE.LIST", nullptr},       {"QX.FIELD.MAKELIST", nullptr},
    {"QX.FIELD.BUILDLIST", nullptr},      {nullptr, nullptr},
};

}  // namespace

www_FieldTableHelper::www_FieldTableHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Field Table Macros");
  AddEntries(kTable);
}

www_MacroHelper* NewFieldTableHelper(www_Session* session) {
  return new www_FieldTableHelper(session);
}
