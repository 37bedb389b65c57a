// DaemonLog.h: the daemon's files: "nimbald.log", "rawreq.log",
// "webforms.log", and the state dump "nimbald.state". Each entry opens,
// appends and closes its file, so an administrator may move or delete a file
// while the daemon runs.
// Invariants:
//  (0) every one of these files is mode 0600: they name user numbers, and a
//      user number is all it takes to use a session.
//  (1) the request and form logs never hold a password: every value of a variable whose name
//  contains "password"
//      (any case) is written as "***" (PasswordMask.h).
//  (2) written by the main thread only.
#ifndef DAEMON_DAEMONLOG_H
#define DAEMON_DAEMONLOG_H

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace nimbald {

inline constexpr const char* kDaemonLog = "nimbald.log";
inline constexpr const char* kRequestLog = "rawreq.log";
inline constexpr const char* kFormLog = "webforms.log";
inline constexpr const char* kStateDump = "nimbald.state";

// Opens one of the files above for appending, created or brought to mode
// 0600; an empty owner when it cannot be opened.
platform::UniqueFd OpenLogFile(const char* path);

// One line "%.24s %s\n" (local asctime, cut to 24 characters) appended to
// "nimbald.log", or to standard error when the file cannot be opened.
void LogLine(const char* text);

// The request as received, for "rawreq.log".
void LogRequest(int sequence, int acceptSocket, std::string_view request);

// A page returned by a session process, for "webforms.log"; nothing for a
// page that PageMayBeLogged refuses.
void LogForm(int sequence, std::string_view userNumber, std::string_view remoteAddress,
             std::string_view page);

// False for a page whose header lines (up to the first empty line) hold
// "Cache-control: no-store" (any case): its maker asked that nobody keep
// it, as the database link file, which carries a password, does.
bool PageMayBeLogged(std::string_view page);

}  // namespace nimbald

#endif
