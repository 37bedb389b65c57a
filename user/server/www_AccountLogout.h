// www_AccountLogout.h: logging a user out of the session.
#pragma once

#include "prim/prString.h"

class www_MacroHelper;
class www_Session;

// Releases the databases no longer in use, deletes the user's persistent
// "QX." variables (keeping "QX.FORM.*", "qx.login.*" and the names listed in
// "qx.login.preserve.p"), clears the connection's login when the login form
// was used, and marks the session for shutdown: the request cycle then sends
// the last response and removes the user's state files.
void LogoutSession(www_Session& session);

// The "qx.qdb.logout" macro: LogoutSession; the output is empty.
const prString& QxQdbLogout(const char* callText, www_MacroHelper* helper);
