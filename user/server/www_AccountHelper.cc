// www_AccountHelper.cc: the group's macro table.
#include "user/server/www_AccountHelper.h"

#include "user/server/www_AccountLogout.h"

namespace {

const MacroTableRow kTable[] = {
    {"qx.admin.total.cost", nullptr},
    {"qx.admin.total.used", nullptr},
    {"qx.admin.balance", nullptr},
    {"qx.qdb.logout", QxQdbLogout},
    {"qx.qdb.server.name", nullptr},
    {"qx.qdb.message.of.the.day", nullptr},
    {"qx.qdb.server.list", nullptr},
    {"qx.virtualmemory.used", nullptr},
    {"qx.virtualmemory.allowed", nullptr},
    {"qx.virtualmemory.max", nullptr},
    {nullptr, nullptr},
};

}  // namespace

www_AccountHelper::www_AccountHelper(www_Session* session) : www_MacroHelper(session) {
  AddEntries(kTable);
}

www_MacroHelper* NewAccountHelper(www_Session* session) { return new www_AccountHelper(session); }
