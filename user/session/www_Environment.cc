// www_Environment.cc: start-up of the environment and the database list.
#include "user/session/www_Environment.h"

#include <cstdio>

#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_GroupDBList.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_TargetDBList.h"
#include "coreapi/core_Volume.h"
#include "user/session/www_Session.h"

namespace {

www_Environment* g_instance = nullptr;
// These hooks are process-wide and are read when the lists are made or released, so they must be
// registered before the first GetDatabaseList() call to affect it.
www_Environment::DatabaseListFactory g_make = nullptr;
www_Environment::DatabaseListDeleter g_drop = nullptr;
www_Environment::LocalListFactory g_make_local = nullptr;
core_DatabaseInitFunction g_init = nullptr;

}  // namespace

www_Environment::www_Environment()
    : core_Environment("nimbal_user.cfg", "qxcore.err", nullptr, 10) {
  g_instance = this;
}

www_Environment::~www_Environment() {
  // The server list is a raw pointer that no member destructor frees, so it has to be released
  // here.
  StopHoldings();
  // Cleared only if still this object, so that destroying an older environment does not unregister
  // a newer one.
  if (g_instance == this) g_instance = nullptr;
}

www_Environment* www_Environment::Instance() { return g_instance; }

void www_Environment::SetDatabaseListFactory(DatabaseListFactory make, DatabaseListDeleter drop) {
  g_make = make;
  g_drop = drop;
}

void www_Environment::SetLocalListFactory(LocalListFactory make) { g_make_local = make; }

void www_Environment::SetDatabaseInitializer(core_DatabaseInitFunction init) { g_init = init; }

void www_Environment::Start() {
  core_Environment::Start();
  SetOverrides({"dbase"});
  // Zero is taken as not set; another value is kept.
  if (GetFileHandlesToLeave() == 0) SetFileHandlesToLeave(3);
  cache_wanted_ = true;
  if (!sanctuary_) sanctuary_ = std::make_unique<core_DatabaseSanctuary>();
}

// Reads the session's current items on each call. An early return leaves message_log_ as it was;
// otherwise it is rebuilt together with the path.
prString www_Environment::GetClientPath() {
  if (!session_) return prString();
  // The ".P" item wins by being present, whatever its value: "QDB.QDBCLIENT.P" set to 0 turns the
  // client off even if "QDB.QDBCLIENT" is 1.
  const char* client = session_->GetItem("QDB.QDBCLIENT.P") ? "QDB.QDBCLIENT.P" : "QDB.QDBCLIENT";
  if (session_->GetItem(client, 0L) == 0) return prString();
  const char* pathKey = session_->GetItem("QDB.QDBPATH.P") ? "QDB.QDBPATH.P" : "QDB.QDBPATH";
  prString path(session_->GetItem(pathKey, ""));
  message_log_ = session_->GetItem("QDB.MSGLOG", "");
  if (message_log_.GetSize()) {
    // The process's own number: request text never names a file.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(user_number_));
    // A configured log "qdb.log" becomes "qdb.log.42" for user number 42, giving each user number
    // its own name.
    message_log_ += ".";
    message_log_ += digits;
  }
  return path;
}

// A changed path frees the old lists, so callers must not keep the returned pointer across calls.
// An empty path does not trigger this: lists already made stay in use.
core_DBList* www_Environment::GetDatabaseList() {
  prString path = GetClientPath();
  if (!holdings_started_) {
    // Stored before StartHoldings(), which reads client_path_ to decide which lists to make.
    client_path_ = path;
    StartHoldings();
  } else if (path.GetSize() && path != client_path_) {
    StopHoldings();
    client_path_ = path;
    StartHoldings();
  }
  return database_list_;
}

void www_Environment::StartHoldings() {
  holdings_started_ = true;
  // A cache released by StopHoldings serves the new lists again.
  if (!sanctuary_ && cache_wanted_) sanctuary_ = std::make_unique<core_DatabaseSanctuary>();
  core_Config* config = GetConfiguration();
  // A non-zero value skips the local list and the volume path setup.
  if (config->GetItem("QDB.QDBONLY", 0L) == 0) {
    // With a database server, the server's logins govern; without one, a
    // configured accounts file puts the local databases behind a login.
    prString accounts(config->GetItem("www.connection.accounts_file", ""));
    if (client_path_.GetSize() == 0 && accounts.GetSize() && g_make_local)
      local_list_.reset(g_make_local(*this, accounts));
    if (!local_list_) local_list_ = std::make_unique<core_LocalDBList>(config, 0);
    const char* volume = config->GetItem("WWW.CONNECTION.VOLUMEPATH", "");
    if (!*volume) {
      core_SetVolumePath("");
    } else {
      if (config->GetItem("WWW.CONNECTION.VOLUMEPATHONLY", 0L) != 0) core_VolumePathOnly();
      core_SetVolumePath(volume);
    }
  }
  // The server list comes from the connection code, which registers its
  // maker; without one a process works on its local databases only.
  if (client_path_.GetSize() && g_make) server_list_ = g_make(*this, client_path_, message_log_);
  // Ensures at least one list, even when local databases were switched off above and no server
  // list came about; the selection below relies on that.
  if (!server_list_ && !local_list_) local_list_ = std::make_unique<core_LocalDBList>(config, 0);
  // Z39.50 targets are a third list beside the local and the server ones.
  if (core_TargetDBList::Configured(config))
    target_list_ = std::make_unique<core_TargetDBList>(config);
  std::vector<core_DBList*> lists;
  if (local_list_) lists.push_back(local_list_.get());
  if (server_list_) lists.push_back(server_list_);
  if (target_list_) lists.push_back(target_list_.get());
  // A single list is used directly; two or three are joined in a group, in the order local,
  // server, target. Either way database_list_ only borrows the pointer.
  if (lists.size() == 1) {
    database_list_ = lists.front();
  } else {
    group_list_ = std::make_unique<core_GroupDBList>();
    for (core_DBList* list : lists) group_list_->AddMember(list);
    database_list_ = group_list_.get();
  }
  // The class name is needed: this class's own StartHoldings() takes no arguments and hides the
  // base version.
  core_Environment::StartHoldings("qxlha.lhd", "qxlha.lhm");
  core_DBList::SetDatabaseInitFunction(g_init);
}

// Releases in order of dependence: cached databases before the lists, and the group before the
// members it points to. A second call finds nothing left to release.
void www_Environment::StopHoldings() {
  if (sanctuary_) {
    sanctuary_->RemoveUnused(false);
    sanctuary_.reset();
  }
  group_list_.reset();
  // Freed through the deleter registered along with its factory, not by delete.
  if (server_list_ && g_drop) g_drop(server_list_);
  server_list_ = nullptr;
  local_list_.reset();
  target_list_.reset();
  database_list_ = nullptr;
  // Lets the next GetDatabaseList() build everything again.
  holdings_started_ = false;
}
