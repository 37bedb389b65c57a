// www_ServerPlugs.cc: the server family's plugs into the session core: the
// connection as the server database list, the local accounts as the local
// list, each becoming the session's login target.
#include "coreapi/core_Config.h"
#include "user/server/www_LocalAccounts.h"
#include "user/server/www_QDBConnection.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"

namespace {

core_DBList* MakeConnection(www_Environment& env, const prString& clientPath,
                            const prString& messageLog) {
  www_Session* session = env.GetSession();
  auto* connection = new www_QDBConnection(
      env.GetConfiguration(), clientPath,
      messageLog.GetSize() ? static_cast<const char*>(messageLog) : nullptr, session);
  if (session) session->SetServerLink(connection);
  return connection;
}

void DropConnection(core_DBList* list) { delete list; }

core_LocalDBList* MakeLocalAccounts(www_Environment& env, const prString& accountsFile) {
  www_Session* session = env.GetSession();
  auto* accounts = new www_LocalAccounts(env.GetConfiguration(), accountsFile, session);
  if (session) session->SetServerLink(accounts);
  return accounts;
}

}  // namespace

void www_InstallServerPlugs() {
  www_Environment::SetDatabaseListFactory(MakeConnection, DropConnection);
  www_Environment::SetLocalListFactory(MakeLocalAccounts);
}
