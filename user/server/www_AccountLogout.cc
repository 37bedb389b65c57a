// www_AccountLogout.cc: "qx.qdb.logout", which ends the user's session.
//
// The user's persistent "QX." variables go, except the form and login
// settings and those the site lists in "qx.login.preserve.p"; the request
// cycle then answers with the last response and removes the state files.
#include "user/server/www_AccountLogout.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Error.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Environment.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWithPersistentMark(const char* name) {
  std::size_t n = std::strlen(name);
  return n >= 2 && name[n - 2] == '.' && (name[n - 1] == 'P' || name[n - 1] == 'p');
}

// True when `name` is one of the comma-separated names of `list`, compared
// without regard to case (blanks around an element are ignored).
bool ListedNoCase(const char* list, const char* name) {
  std::string_view rest(list);
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view element = rest.substr(0, comma);
    while (!element.empty() && element.front() == ' ') element.remove_prefix(1);
    while (!element.empty() && element.back() == ' ') element.remove_suffix(1);
    if (element.size() == std::strlen(name) &&
        strncasecmp(element.data(), name, element.size()) == 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

bool LosesAtLogout(const char* name, const char* preserved) {
  return StartsWithNoCase(name, "QX.") && !StartsWithNoCase(name, "QX.FORM.") &&
         !StartsWithNoCase(name, "qx.login.") && EndsWithPersistentMark(name) &&
         !ListedNoCase(preserved, name);
}

}  // namespace

void LogoutSession(www_Session& session) {
  www_ServerLink* link = session.ServerLink();
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);

  bool loginFormUsed = session.GetItem("qx.login.form.used.p") != nullptr;
  session.DeleteItem("qx.form.firsttime.p");

  // The preserve list is read once: deleting items during the walk must not
  // change what is kept.
  std::string preserved = session.GetItem("qx.login.preserve.p", "");
  std::vector<std::string> doomed;
  for (const core_ConfigItem* item = session.FirstItem(); item; item = session.NextItem()) {
    if (LosesAtLogout(item->GetName(), preserved.c_str())) doomed.emplace_back(item->GetName());
  }
  for (const std::string& name : doomed) session.DeleteItem(name.c_str());

  if (link) {
    if (loginFormUsed) {
      link->SetLoginUser(prString());
      link->SetLoginPassword(prString());
      session.StoreItem("qx.logout.p", "YES");
    }
    www_Environment* env = www_Environment::Instance();
    if (core_DBList* list = env ? env->GetDatabaseList() : nullptr) list->Disconnect();
  }
  core_ErrorReset();
  session.RequestShutdown();
}

const prString& QxQdbLogout(const char* callText, www_MacroHelper* helper) {
  helper->Output() = prNullString;
  www_Session* session = helper->Session();
  if (session->SideEffectMade(callText)) return helper->Output();
  LogoutSession(*session);
  session->NoteSideEffect(callText, helper->Output());
  return helper->Output();
}
