// www_LoginHelper.cc: the group's macro table.
#include "user/server/www_LoginHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"QX.QDB.LOGIN", nullptr},
    {nullptr, nullptr},
};

}  // namespace

www_LoginHelper::www_LoginHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Login Macro");
  AddEntries(kTable);
}

www_MacroHelper* NewLoginHelper(www_Session* session) { return new www_LoginHelper(session); }
