// core_QDBConnection: the database list over the database servers (qdbd).
//
// The connection holds a server list (PokeServerList; with no servers, the
// comma list of the setting "qdb.default.servers"), logs in on every server
// of it during Refresh with the user name and password handed to it, and
// offers the databases of all servers that accepted the login, in server
// order. Every outcome of a login or a call that is not a plain success is
// delivered to the connection as one of the notifications below, during the
// call that met it; a subclass overrides them to turn them into its own
// messages. The defaults set the core error status.
//
// Settings read at construction from the configuration: "qdb.default.servers"
// (default empty), "QDB.ClientID" (what the connection presents to the
// servers; default "QX$NIMBAL$4.1"), "QDB.TIMEOUT" (seconds a server may take
// to answer one call before it counts as not responding; default 30).
//
// Invariants:
//  (1) mySelf is the connection while one exists, else null;
//  (2) GetLoginCount() is the number of servers the connection is logged in
//      on; Count() is 0 while it is 0;
//  (3) the password is kept only in memory, wiped when replaced or destroyed;
//  (4) one thread uses the connection.
#ifndef COREAPI_CORE_QDBCONNECTION_H
#define COREAPI_CORE_QDBCONNECTION_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Config.h"
#include "coreapi/core_DBList.h"
#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Request.h"

namespace qdb::remote {
class ServerLink;
struct LinkSet;
}  // namespace qdb::remote

// A connection to one server made by Connect, for asking about the server.
class core_ServerHandle;

class core_QDBConnection : public core_CoreDBList, public core_RequestServer {
 public:
  // env: the configuration the settings are read from (may be null);
  // clientPath: where the client keeps its files (kept, may be null);
  // msgLogPath: the message log of the raw request layer (may be null).
  core_QDBConnection(core_Config* env, const char* clientPath, const char* msgLogPath);
  ~core_QDBConnection() override;
  core_QDBConnection(const core_QDBConnection&) = delete;
  core_QDBConnection& operator=(const core_QDBConnection&) = delete;

  static core_QDBConnection* mySelf;

  // Logs in on the servers not logged in yet, then reads the database list
  // again. True unless the list could not be read at all.
  bool Refresh() override;
  // Logs out of every server; the list is empty until the next Refresh.
  void Disconnect() override;
  // Forgets the logins and the error state, keeping the server list.
  void Reset() override;
  bool NeedsServer() const override { return true; }
  // Logs in again on every server and reads the list again.
  void ForceRefresh();
  bool IsConnected() const { return GetLoginCount() > 0; }

  // Replaces the server list ("HOST:PORT" each). Count 0 (or only empty
  // texts) means the default servers, or, when no defaults are set, the
  // last list handed over, so that a connection reset this way can still
  // log in. The new list is used from the next Refresh on.
  void PokeServerList(const char** addresses, unsigned long count);
  unsigned long GetLoginCount() const;
  unsigned long GetServerCount() const;
  // Null when i is out of range.
  const char* GetServerAddress(unsigned long i) const;

  const char* GetUsername() const { return user_.c_str(); }
  void SetUserName(const char* name);
  void SetPassword(const char* password);

  // A separate connection to the server at `address`, without login; null
  // when it cannot be reached. Release it with Disconnect(handle).
  core_ServerHandle* Connect(const char* address);
  // The server's name, address and kind; false when it does not answer.
  bool GetServerInfo(core_ServerHandle* handle, ServerInfo* out);
  void Disconnect(core_ServerHandle* handle);

  // The message of the day of server i: its length in *length, 0 when there
  // is none and 4294967295 when the server cannot be asked. The text stays
  // valid until DoneWithMessageOfTheDay.
  const char* GetMessageOfTheDay(unsigned long i, unsigned long* length);
  void DoneWithMessageOfTheDay();

  // What the raw request layer is bound to (core_Request.h).
  void* GetEventHandler() { return this; }
  core_RequestServer* GetServerAccessHandle() { return this; }
  const char* GetLogFile() const { return logFile_.empty() ? nullptr : logFile_.c_str(); }
  // Sends a raw request to the server of the database named by its "DI"
  // field, else to the first server logged in.
  long SendRawRequest(unsigned messageNumber, const core_RequestBlock& block,
                      std::vector<std::pair<std::string, std::string>>* reply,
                      std::string* error) override;

  int GetTimeoutMs() const { return timeoutMs_; }

  // Notifications. Texts may be null. The values marked unused carry 0.
  // A message of the server's to its users, sent with every login.
  virtual void ShowMessage(const char* server, const char* message);
  // True when the core library has an error pending.
  virtual bool CheckError(long unused1, long unused2);
  // The user name or the password was refused. The result is not used.
  virtual bool InvalidUser(long unused1, long unused2);
  // The password has expired. Returning false after SetPassword(new) makes
  // the connection change the password to the new one and log in with it.
  virtual bool PasswordExpired(const char* server, long unused);
  // The user has as many logins as allowed already.
  virtual bool MaxLoginsExceeded(const char* server, long unused);
  // A numbered server error: 10 out of resources, 14 account expired, 18
  // account disabled, 20 a database's user limit, 22 the charge limit, ...
  virtual void ReportError(const char* server, const char* operation, const char* database,
                           long unused, bool show, unsigned number, const char* text1,
                           const char* text2);
  // An answer that could not be understood: textA is the server's address,
  // textB the operation and what was wrong.
  virtual void ProtocolError(const char* textA, unsigned long number, const char* textB);
  // A server did not answer in time or could not be reached: textA is its
  // name (its address while the name is not known), textB "(ADDRESS)" when
  // the name is known, else empty.
  virtual bool NotResponding(const char* textA, const char* textB, long unused1, long unused2);
  virtual void NetworkLog(const char* text);

 private:
  class Events;
  void UseServers(std::vector<std::string> addresses);
  void LoginOn(qdb::remote::ServerLink& link);
  void FixServerFacts();

  std::vector<std::string> defaultServers_;
  std::vector<std::string> pokedServers_;
  std::string clientId_;
  std::string clientPath_;
  std::string logFile_;
  int timeoutMs_ = 30000;
  std::string user_;
  std::string password_;
  std::unique_ptr<Events> events_;
  std::shared_ptr<qdb::remote::LinkSet> links_;
  std::string motd_;
};

#endif
