// www_Alert.cc: the group's macro table.
#include "user/alerts/www_Alert.h"

namespace {

const MacroTableRow kTable[] = {
    {"qx.alert.store", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.runebaseline", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.create", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.evaluate", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.badsetids", nullptr},
    {"qx.alert.list", nullptr},
    {"qx.alert.load", nullptr},
    {"qx.alert.getpermissions", nullptr},
    {"qx.alert.getdefaults", nullptr},
    {"qx.alert.storedefaults", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.prepopulate.list", nullptr},
    {"qx.alert.getvalue", nullptr},
    {"qx.alert.makecapsulehistory", nullptr},
    {"qx.alert.removereferbacks", nullptr},
    {"qx.alert.countalerts", nullptr},
    {"qx.alert.delete", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.delete.several", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.run", nullptr},
    {"qx.alert.edit", nullptr},
    {"qx.alert.schedule", nullptr},
    {"qx.alert.unschedule", nullptr},
    {"qx.alert.changename", nullptr, MacroEffect::kSideEffects},
    {"qx.alert.checkdbs", nullptr},
    {"qx.get.excluded.dbs.from.qdb", nullptr},
    {"qx.admin.alerts.foreach", nullptr},
    {"qx.admin.users.foreach", nullptr},
    {"qx.alert.details", nullptr},
    {"qx.alert.register", nullptr, MacroEffect::kSideEffects},
    {"qx.admin.delete.subscribers", nullptr, MacroEffect::kSideEffects},
    {nullptr, nullptr},
};

}  // namespace

www_Alert::www_Alert(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Alert Macros");
  AddEntries(kTable);
}

www_MacroHelper* NewAlert(www_Session* session) { return new www_Alert(session); }
