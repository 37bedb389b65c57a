// core_AccountsDBList: the local databases (core_LocalDBList) behind a
// login, for a site without a database server that still has users. The
// users are those of an accounts file as qdbd keeps it ("qdbd user add DIR
// NAME" writes DIR/accounts.db): the same password hashes, account expiry,
// password life, disabled flag and login limit, checked with the same
// library, with the same outcomes.
//
// The list offers nothing until a login has succeeded. Refresh logs in once,
// with the user name and password handed over last, when no login holds; a
// login then holds until Disconnect (or the object goes), so a page costs no
// password check. Each outcome of a login that is not a plain success is
// delivered during that Refresh as the notification of the same name that
// core_QDBConnection raises for a server, with "Login" as the operation and
// the accounts file's setting "server.name" (default "local") as the server:
// InvalidUser, PasswordExpired (returning false after SetPassword(new)
// changes the password to the new one and logs in with it; a new password
// equal to the old one is refused), MaxLoginsExceeded, and ReportError with
// show true: 14 the account has expired, 18 it is disabled, 10 the accounts
// file cannot be used (an accounts file that is named but missing refuses
// every login; it is never created here) or too many failed logins are
// waiting. The check is the accounts file's own (Accounts::CheckLogin): an
// unknown name costs what a wrong password costs, and repeated failures
// for a name or from an address are slowed down, counted in the file.
//
// Concurrent logins of a user are counted over every process of the machine
// with locks on the file "<accounts file>.logins": a process holds one lock
// byte for its login, which the system releases when the process logs out or
// ends, so a crash leaves no stale login behind. At most 1024 logins of one
// user are counted; a login limit above that counts as 1024.
//
// It also answers the raw requests of the account pages (core_Request.h) from
// the accounts file: 10004 kind 26, the logged-in user's record (UI UN US CR
// UP UD UR DL ND PE EX PL PS LD LT TL TT TD TC MC ML CL), and 10007 kind 21,
// the costs (DI DR DA) of the "DI" database.
// Invariants:
//  (1) GetLoginCount() is 1 while a login holds, else 0, and Count() is 0
//      while it is 0;
//  (2) the password is kept only in memory, wiped when replaced or destroyed;
//  (3) one thread uses the list.
#ifndef COREAPI_CORE_ACCOUNTSDBLIST_H
#define COREAPI_CORE_ACCOUNTSDBLIST_H

#include <string>

#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_Request.h"
#include "platform/UniqueFd.h"

class core_AccountsDBList : public core_LocalDBList, public core_RequestServer {
 public:
  // config: as core_LocalDBList; accountsFile: the accounts file (kept).
  core_AccountsDBList(core_Config* config, const char* accountsFile);
  ~core_AccountsDBList() override;
  core_AccountsDBList(const core_AccountsDBList&) = delete;
  core_AccountsDBList& operator=(const core_AccountsDBList&) = delete;

  // Logs in when no login holds and a user name was handed over, then,
  // while a login holds, reads the list again. True unless the list could
  // not be read.
  bool Refresh() override;
  // Logs out; the list is empty until the next login.
  void Disconnect() override;
  // Logs out and clears the core error status.
  void Reset() override;
  bool NeedsServer() const override { return true; }
  // Logs in again (out first) and reads the list again.
  void ForceRefresh();

  unsigned long Count() override;
  core_DBListInfo* GetDbInfo(unsigned long i) override;
  core_Database* OpenEntry(unsigned long i) override;

  unsigned long GetLoginCount() const { return loggedIn_ ? 1 : 0; }
  const char* GetUsername() const { return user_.c_str(); }
  void SetUserName(const char* name);
  void SetPassword(const char* password);
  // The address the login comes from: failed logins slow down their name
  // and their address (after 5 failures within a minute, one try a second;
  // a try further behind is refused with error 10).
  void SetClientAddress(const char* address);
  // The accounts file's "server.name", default "local".
  const std::string& GetServerName();
  // The accounts file's "server.motd" ("" when none or unreadable).
  std::string GetMessageOfTheDay();
  const std::string& GetAccountsFile() const { return file_; }

  long SendRawRequest(unsigned messageNumber, const core_RequestBlock& block,
                      std::vector<std::pair<std::string, std::string>>* reply,
                      std::string* error) override;

  // Notifications, as core_QDBConnection's. The defaults set the core
  // error status.
  virtual void ShowMessage(const char* server, const char* message);
  virtual bool InvalidUser(long unused1, long unused2);
  virtual bool PasswordExpired(const char* server, long unused);
  virtual bool MaxLoginsExceeded(const char* server, long unused);
  virtual void ReportError(const char* server, const char* operation, const char* database,
                           long unused, bool show, unsigned number, const char* text1,
                           const char* text2);

 private:
  void LogIn();
  void LogOut();
  // Takes a free login slot of the user with that account number: 1 when
  // taken (*current: the user's logins now), 0 when all `limit` are held
  // (by this process or others), -1 when the slot file cannot be used.
  int TakeSlot(long long account, long long limit, long long* current);

  std::string file_;
  std::string user_;
  std::string password_;
  std::string address_;
  std::string serverName_;
  bool serverNameRead_ = false;
  bool loggedIn_ = false;
  std::string loggedUser_;       // the account name of the login
  platform::UniqueFd slotFile_;  // holds the login's lock while logged in
};

#endif
