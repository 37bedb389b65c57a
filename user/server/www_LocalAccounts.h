// www_LocalAccounts.h: the local databases behind a login against a local
// accounts file (the site setting "www.connection.accounts_file"), for a
// site without database servers. Every login outcome that a server has is
// met here too, in the same words (www_LoginTarget): an unknown user or a
// wrong password, an expired password with its change, too many logins, a
// disabled or expired account.
#pragma once

#include <string>
#include <vector>

#include "coreapi/core_AccountsDBList.h"
#include "user/server/www_LoginTarget.h"

class www_LocalAccounts : public core_AccountsDBList, public www_LoginTarget {
 public:
  www_LocalAccounts(core_Config* config, const char* accountsFile, www_Session* session);
  ~www_LocalAccounts() override;

  // Clears the login-failed and reported flags, then logs in when needed.
  bool Refresh() override;

  // The notifications (core_AccountsDBList.h), forwarded to www_LoginTarget.
  void ShowMessage(const char* server, const char* message) override;
  bool InvalidUser(long unused1, long unused2) override;
  bool PasswordExpired(const char* server, long unused) override;
  bool MaxLoginsExceeded(const char* server, long unused) override;
  void ReportError(const char* server, const char* operation, const char* database, long unused,
                   bool show, unsigned number, const char* text1, const char* text2) override;

  // www_ServerLink
  const char* LoginUser() const override { return GetUsername(); }
  void SetLoginUser(const prString& name) override { SetUserName(name); }
  void SetLoginPassword(const prString& password) override { SetPassword(password); }
  // The browser's address, for the slow-down of failed logins too.
  void SetIpAddress(const prString& address) override {
    www_LoginTarget::SetIpAddress(address);
    SetClientAddress(address);
  }
  unsigned long LoginCount() override { return GetLoginCount(); }
  unsigned long DatabaseCount() override { return Count(); }
  unsigned long ServerCount() override { return 1; }
  void ResetLogin() override { Reset(); }
  void DisconnectLogin() override { Disconnect(); }
  // There are no servers to choose.
  void HandServerList(const std::vector<std::string>&) override {}
  void LoginAgain() override { ForceRefresh(); }

  // www_LoginTarget: one "server", the accounts file, with an empty address.
  std::vector<std::string> ServerAddresses() override { return {std::string()}; }
  std::string ServerName(const std::string& address) override;
  bool MessageOfTheDay(unsigned long i, std::string* text) override;
  core_RequestServer* RequestServer() override { return this; }
  void* EventHandler() override { return this; }
  const char* RequestLogFile() const override { return nullptr; }
};
