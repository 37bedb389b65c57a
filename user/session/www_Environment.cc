// www_Environment.cc: start-up of the environment and the database list.
#include "user/session/www_Environment.h"

#include <cstdio>

#include "user/session/www_Session.h"

namespace {

www_Environment* g_instance = nullptr;
www_Environment::DatabaseListFactory g_make = nullptr;
www_Environment::DatabaseListDeleter g_drop = nullptr;

}  // namespace

www_Environment::www_Environment() : core_Environment("nimbal_user.cfg", "qxcore.err", nullptr, 10) {
  g_instance = this;
}

www_Environment::~www_Environment() {
  StopHoldings();
  if (g_instance == this) g_instance = nullptr;
}

www_Environment* www_Environment::Instance() { return g_instance; }

void www_Environment::SetDatabaseListFactory(DatabaseListFactory make, DatabaseListDeleter drop) {
  g_make = make;
  g_drop = drop;
}

void www_Environment::Start() {
  core_Environment::Start();
  SetOverrides({"dbase"});
  if (GetFileHandlesToLeave() == 0) SetFileHandlesToLeave(3);
}

prString www_Environment::GetClientPath() {
  if (!session_) return prString();
  const char* client = session_->GetItem("QDB.QDBCLIENT.P") ? "QDB.QDBCLIENT.P" : "QDB.QDBCLIENT";
  if (session_->GetItem(client, 0L) == 0) return prString();
  const char* pathKey = session_->GetItem("QDB.QDBPATH.P") ? "QDB.QDBPATH.P" : "QDB.QDBPATH";
  prString path(session_->GetItem(pathKey, ""));
  message_log_ = session_->GetItem("QDB.MSGLOG", "");
  if (message_log_.GetSize()) {
    // The process's own number: request text never names a file.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(user_number_));
    message_log_ += ".";
    message_log_ += digits;
  }
  return path;
}

core_DBList* www_Environment::GetDatabaseList() {
  prString path = GetClientPath();
  if (!holdings_started_) {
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
  if (g_make) database_list_ = g_make(*this, client_path_, message_log_);
  core_Environment::StartHoldings("qxlha.lhd", "qxlha.lhm");
}

void www_Environment::StopHoldings() {
  if (database_list_ && g_drop) g_drop(database_list_);
  database_list_ = nullptr;
  holdings_started_ = false;
}
