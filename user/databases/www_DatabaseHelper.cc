// www_DatabaseHelper.cc: the group's macro table.
#include "user/databases/www_DatabaseHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"QX.DBNAME", nullptr},
    {"QX.OPENED.DBS.DESCRIPTIONS", nullptr},
    {"QX.OPENED.DBS.TITLESCREENS", nullptr},
    {"QX.DB.TITLESCREEN", nullptr},
    {"QX.OPENED.DBS.DATESCOVERED", nullptr},
    {"QX.OPENED.DBS.DEFAULT.FIELDS", nullptr},
    {"QX.OPENED.DBS.HASUBP", nullptr},
    {"QX.OPENED.DBS.HASTAG", nullptr},
    {"QX.OPENED.DBS.SAME.FAMILY", nullptr},
    {"QX.OPENED.DBS.TAG", nullptr},
    {"QX.OPENED.DBS.COUNT", nullptr},
    {"QX.QUADREL.LINK", nullptr},
    {"qx.database.subject_list", nullptr},
    {"qx.database.hyper_subject_list", nullptr},
    {"QX.AVAIL.DBS.FOREACH", nullptr},
    {"QX.AVAIL.DBS.FOREACH.PURE", nullptr},
    {"QX.GET.ALL.WITH.SETID", nullptr},
    {"QX.AVAIL.DBS.INSET.FOREACH", nullptr},
    {"QX.OPENED.DBS.FOREACH", nullptr},
    {"QX.DATABASE.LIST", nullptr},
    {"QX.DATABASE.CHECKLIST", nullptr},
    {"QX.DATABASE.DESCRIPTIONS", nullptr},
    {"QX.DATABASE.TITLESCREENS", nullptr},
    {"QX.CLOSE.DATABASES", nullptr},
    {"QX.DATABASE.ISUPDATE", nullptr},
    {"QX.DBID.FROMINDEX", nullptr},
    {nullptr, nullptr},
};

}  // namespace

www_DatabaseHelper::www_DatabaseHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Database List & Database Macros");
  AddEntries(kTable);
}

www_MacroHelper* NewDatabaseHelper(www_Session* session) { return new www_DatabaseHelper(session); }
