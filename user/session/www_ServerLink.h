// www_ServerLink.h: what the session's form and login gate need of the
// database-server connection. The connection class (www_QDBConnection)
// implements it; while a process has no connection the session holds null
// and every gate path reports as if the server could not be reached.
#ifndef USER_SESSION_WWW_SERVERLINK_H
#define USER_SESSION_WWW_SERVERLINK_H

#include "prim/prString.h"

class www_ServerLink {
 public:
  virtual ~www_ServerLink() = default;

  // The connection's user-facing message (a broken or failing connection).
  virtual const prString& Message() const = 0;
  virtual void SetMessage(const prString& text) = 0;
  virtual void ClearMessage() = 0;
  virtual void ClearError() = 0;

  virtual bool LoginFailed() const = 0;      // last login refused
  virtual bool ServerError() const = 0;      // the server reported an error
  virtual bool PasswordExpired() const = 0;  // password change pending
  virtual bool Died() const = 0;             // the connection broke
  virtual void ClearDied() = 0;

  virtual const prString& UserName() const = 0;
  virtual void SetUserName(const prString& name) = 0;
  virtual void SetPassword(const prString& password) = 0;
  virtual const prString& IpAddress() const = 0;
  virtual void SetIpAddress(const prString& address) = 0;

  virtual unsigned GetLoginCount() const = 0;
  virtual bool IsConnected() const = 0;
  virtual void Logout() = 0;
  virtual void Reset() = 0;
  virtual void ForceRefresh() = 0;
  // Hands over the server addresses; an empty list clears them.
  virtual void PokeServerList(const prString& commaList) = 0;
  virtual unsigned ServerCount() const = 0;
  // Disconnects the database list over this connection.
  virtual void DisconnectDatabases() = 0;
  // Drops unused databases from the process-wide database cache.
  virtual void RemoveUnusedDatabases() = 0;
  // True when the current database list needs the server.
  virtual bool DatabaseListNeedsServer() const = 0;
};

#endif  // USER_SESSION_WWW_SERVERLINK_H
