// www_CMacroHelper.cc: the group's entries, built in code with their descriptions.
#include "user/server/www_CMacroHelper.h"

www_CMacroHelper::www_CMacroHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Macros from C");
  AddEntry("qx.hello.world.p", nullptr, "");
  AddEntry("qx.c.dblist", nullptr, "");
  AddEntry("qx.c.dbname", nullptr, "");
}

www_MacroHelper* NewCMacroHelper(www_Session* session) { return new www_CMacroHelper(session); }
