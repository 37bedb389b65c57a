// www_ServerLink.h: what the session's login gate, page builder and request
// cycle need of the object the user logs in on: the connection to the
// database servers (www_QDBConnection), or, on a site without servers, the
// local accounts in front of the local databases (www_LocalAccounts). Both
// live in user/server/ and plug themselves in (www_FamilyPlugs.h); while a
// process has neither, the session holds null and the site is open.
//
// The error state is the connection's: an accumulated user-facing text, one
// code word, and the flags that the notifications of a login or a call set.
#ifndef USER_SESSION_WWW_SERVERLINK_H
#define USER_SESSION_WWW_SERVERLINK_H

#include <string>
#include <vector>

#include "prim/prString.h"

class www_ServerLink {
 public:
  virtual ~www_ServerLink() = default;

  // ---- error state ----
  // The accumulated user-facing error text ("" when none).
  virtual const prString& ErrorText() const = 0;
  // An empty text clears the error text and the login-failed and reported
  // flags; any other is appended unless already contained. Both reach the
  // session's error text as well.
  virtual void AddErrorText(const prString& text) = 0;
  // One code word: "EXPIRED", "DENIED", "RESOURCES", "INTERNAL" or "".
  virtual const prString& ErrorCode() const = 0;
  virtual void SetErrorCode(const prString& code) = 0;
  virtual bool LoginFailed() const = 0;            // the last login was refused
  virtual bool Reported() const = 0;               // a server error was reported
  virtual bool PasswordChangePending() const = 0;  // expired, no new one yet
  virtual bool IsNotResponding() const = 0;        // a server stopped answering
  virtual void SetNotResponding(bool on) = 0;

  // ---- login data ----
  virtual const char* LoginUser() const = 0;
  virtual void SetLoginUser(const prString& name) = 0;
  virtual void SetLoginPassword(const prString& password) = 0;
  // The browser's address recorded at login.
  virtual const prString& GetIpAddress() const = 0;
  virtual void SetIpAddress(const prString& address) = 0;

  // ---- the login ----
  // Servers logged in on (local accounts: 1 while logged in).
  virtual unsigned long LoginCount() = 0;
  // Databases the login offers.
  virtual unsigned long DatabaseCount() = 0;
  virtual unsigned long ServerCount() = 0;
  // Forgets the logins and the core error state.
  virtual void ResetLogin() = 0;
  // Logs out; the next refresh logs in again.
  virtual void DisconnectLogin() = 0;
  // Hands over the server addresses ("HOST:PORT"); none: the defaults.
  virtual void HandServerList(const std::vector<std::string>& addresses) = 0;
  // Logs in again and reads the databases again.
  virtual void LoginAgain() = 0;
  // The new password an expired one was changed to by the last login, once
  // (then empty): the session keeps it for the logins of later processes.
  virtual prString TakeChangedPassword() = 0;
};

#endif  // USER_SESSION_WWW_SERVERLINK_H
