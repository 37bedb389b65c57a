// www_QDBConnection.h: the session process's one connection to the database
// servers. It is the client library's connection (a database list over the
// servers) with the session's error state on top: every notification the
// library raises during a login or a call becomes the session's error text
// and code and the variables of the login and error pages (www_LoginTarget).
// Invariants:
//  (1) at most one exists per process; core_QDBConnection::mySelf names it;
//  (2) the destructor disconnects first.
#pragma once

#include <string>
#include <vector>

#include "coreapi/core_QDBConnection.h"
#include "user/server/www_LoginTarget.h"

class www_QDBConnection : public core_QDBConnection, public www_LoginTarget {
 public:
  // env: the configuration the client library reads its settings from;
  // session may be null (then no variable is written).
  www_QDBConnection(core_Config* env, const char* clientPath, const char* msgLogPath,
                    www_Session* session);
  ~www_QDBConnection() override;

  // Clears the login-failed and reported flags, then the library's Refresh.
  bool Refresh() override;

  // The notifications (core_QDBConnection.h), forwarded to www_LoginTarget.
  void ShowMessage(const char* server, const char* message) override;
  bool CheckError(long unused1, long unused2) override;
  bool InvalidUser(long unused1, long unused2) override;
  bool PasswordExpired(const char* server, long unused) override;
  bool MaxLoginsExceeded(const char* server, long unused) override;
  void ReportError(const char* server, const char* operation, const char* database, long unused,
                   bool show, unsigned number, const char* text1, const char* text2) override;
  void ProtocolError(const char* textA, unsigned long number, const char* textB) override;
  bool NotResponding(const char* textA, const char* textB, long unused1, long unused2) override;

  // www_ServerLink
  const char* LoginUser() const override { return GetUsername(); }
  void SetLoginUser(const prString& name) override { SetUserName(name); }
  void SetLoginPassword(const prString& password) override { SetPassword(password); }
  unsigned long LoginCount() override { return GetLoginCount(); }
  unsigned long DatabaseCount() override { return Count(); }
  unsigned long ServerCount() override { return GetServerCount(); }
  void ResetLogin() override { Reset(); }
  void DisconnectLogin() override { Disconnect(); }
  void HandServerList(const std::vector<std::string>& addresses) override;
  void LoginAgain() override { ForceRefresh(); }

  // www_LoginTarget
  std::vector<std::string> ServerAddresses() override;
  std::string ServerName(const std::string& address) override;
  bool MessageOfTheDay(unsigned long i, std::string* text) override;
  core_RequestServer* RequestServer() override { return GetServerAccessHandle(); }
  void* EventHandler() override { return GetEventHandler(); }
  const char* RequestLogFile() const override { return GetLogFile(); }
};
