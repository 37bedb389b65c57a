// www_FieldIndexHelper.cc: the group's macro table.
#include "user/index/www_FieldIndexHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"QX.FSI.LIST", nullptr},           {"QX.FSI.TOSEARCH", nullptr}, {"QX.FSI.TOC", nullptr},
    {"QX.FSI.COPYTOVARIABLE", nullptr}, {nullptr, nullptr},
};

}  // namespace

www_FieldIndexHelper::www_FieldIndexHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Field Specific Index Macros");
  SetRecordSource("_FSI");
  AddEntries(kTable);
}

www_MacroHelper* NewFieldIndexHelper(www_Session* session) {
  return new www_FieldIndexHelper(session);
}
