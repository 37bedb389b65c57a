// www_Alert.cc: the group's table, the owner check and the alert macros
// that manage a user's alerts.
#include "user/alerts/www_Alert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coreapi/core_SDI.h"
#include "user/alerts/www_AlertMacros.h"
#include "user/alerts/www_AlertStore.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"
#include "weblib/FileNames.h"

namespace {

// Shared by the whole process, not held per session. While it is not empty, Owner() answers with
// it and asks for no login, and IsAdministrator() answers false.
std::string g_run_owner;

// Maps macro names to their handlers. A row without a third member takes the default effect, so a
// new macro that changes something has to name kSideEffects itself. The null row closes the table;
// add rows above it.
const MacroTableRow kTable[] = {
    {"qx.alert.store", AlertStore, MacroEffect::kSideEffects},
    {"qx.alert.runebaseline", AlertRunBaseline, MacroEffect::kSideEffects},
    {"qx.alert.create", AlertCreate, MacroEffect::kSideEffects},
    {"qx.alert.evaluate", AlertEvaluate, MacroEffect::kSideEffects},
    {"qx.alert.badsetids", AlertBadSetIds},
    {"qx.alert.list", AlertList},
    {"qx.alert.load", AlertLoad},
    {"qx.alert.getpermissions", AlertGetPermissions},
    {"qx.alert.getdefaults", AlertGetDefaults},
    {"qx.alert.storedefaults", AlertStoreDefaults, MacroEffect::kSideEffects},
    {"qx.alert.prepopulate.list", AlertPrepopulateList},
    {"qx.alert.getvalue", AlertGetValue},
    {"qx.alert.makecapsulehistory", AlertMakeCapsuleHistory},
    {"qx.alert.removereferbacks", AlertRemoveReferbacks},
    {"qx.alert.countalerts", AlertCountAlerts},
    {"qx.alert.delete", AlertDelete, MacroEffect::kSideEffects},
    {"qx.alert.delete.several", AlertDeleteSeveral, MacroEffect::kSideEffects},
    {"qx.alert.run", AlertRun},
    {"qx.alert.edit", AlertEdit},
    {"qx.alert.schedule", AlertNothing},
    {"qx.alert.unschedule", AlertNothing},
    {"qx.alert.changename", AlertChangeName, MacroEffect::kSideEffects},
    {"qx.alert.checkdbs", AlertCheckDbs},
    {"qx.get.excluded.dbs.from.qdb", AlertExcludedDbs},
    {"qx.admin.alerts.foreach", AdminAlertsForEach},
    {"qx.admin.users.foreach", AdminUsersForEach},
    {"qx.alert.details", AlertDetails},
    {"qx.alert.register", AlertRegister, MacroEffect::kSideEffects},
    {"qx.admin.delete.subscribers", AdminDeleteSubscribers, MacroEffect::kSideEffects},
    {nullptr, nullptr},
};

}  // namespace

www_Alert::www_Alert(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Alert Macros");
  AddEntries(kTable);
  // The store is a single shared instance, and Owner() reports its errors through it.
  www_AlertStore::Instance().SetSession(session);
}

// Defined here because the header only declares core_SDI, and the unique_ptr needs the complete
// type to delete it.
www_Alert::~www_Alert() = default;

void www_Alert::SetRunOwner(const std::string& user) { g_run_owner = user; }
const std::string& www_Alert::RunOwner() { return g_run_owner; }

// Pointers from AlertObject() and references from Private() dangle after this call.
void www_Alert::ResetForRequest() {
  alert_.reset();
  private_.reset();
}

// Takes ownership and deletes the alert held before; null just clears it. Do not pass the object
// already held, since reset would delete it and keep the pointer.
void www_Alert::SetAlertObject(core_SDI* alert) { alert_.reset(alert); }

// Creates the set on first use, so after DropPrivate() or a reset the next call starts with an
// empty one.
www_Variables& www_Alert::Private() {
  if (!private_) private_ = std::make_unique<www_Variables>();
  return *private_;
}

// Every path that returns false leaves the name empty and an error in the store.
bool www_Alert::Owner(std::string& user) {
  www_Session* s = Session();
  user.clear();
  if (!g_run_owner.empty()) {
    user = g_run_owner;
    return true;
  }
  www_ServerLink* link = s->ServerLink();
  if (!link) {
    www_AlertStore::Instance().SetError("Alerts are kept for logged-in users: please log in.");
    return false;
  }
  if (!s->EnsureLogin() || !*link->LoginUser()) {
    // A name that is present means the login itself failed; otherwise no name was given.
    www_AlertStore::Instance().SetError(*link->LoginUser() ? "Invalid User.  Please try again."
                                                           : "No Username Supplied");
    return false;
  }
  user = link->LoginUser();
  // A valid login is not enough: the name must also be able to name a directory.
  if (!weblib::IsPlainName(user)) {
    www_AlertStore::Instance().SetError("This user name cannot keep alerts.");
    user.clear();
    return false;
  }
  return true;
}

// With the setting empty, nobody is administrator. An alert run is refused even when its owner has
// the configured name. Unlike Owner(), this sets no error itself.
bool www_Alert::IsAdministrator() {
  std::string admin(Session()->Setting("alert.admin.username.p", ""));
  if (admin.empty()) return false;
  std::string user;
  if (!g_run_owner.empty()) return false;
  www_ServerLink* link = Session()->ServerLink();
  if (!link || !Session()->EnsureLogin()) return false;
  user = link->LoginUser();
  return !user.empty() && user == admin;
}

// The name must match "ALERT" exactly, case included; null or another name yields null.
core_RecordArray* www_Alert::GetRecordArray(const char* sourceName) {
  if (!sourceName || std::strcmp(sourceName, "ALERT") != 0) return nullptr;
  return AlertRecordSource(this);
}

www_MacroHelper* NewAlert(www_Session* session) { return new www_Alert(session); }
