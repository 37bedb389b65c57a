// ServerLog.h: qdbd's log: one line per event, with its time and the client
// it concerns, to standard error, a file or syslog.
//
// A line reads "2024-05-06T10:11:12.345+02:00 127.0.0.1 login anna: ok": the
// local time in RFC 3339 form (milliseconds, the offset from UTC), the
// client's address ("-" for events of the server itself), then the text.
// Syslog keeps its own time, so a syslog line is the address and the text.
// Invariants:
//  (1) safe to call from every thread; lines never interleave;
//  (2) a line is one line: bytes below 0x20 and 0x7f in the client or the
//      text are written as "?", so nothing a client sends forges a line;
//  (3) a log file is opened, appended to and closed for each line, so it
//      may be renamed or removed while the server runs (log rotation needs
//      no signal); a file that cannot be opened sends the line to standard
//      error instead.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qdb::server {

enum class LogTarget { kStandardError, kFile, kSyslog };

// Where the lines go from now on; `path` names the file for kFile.
void SetLogTarget(LogTarget target, const std::string& path = "");

// Writes one line about `client` (empty: the server itself).
void LogLine(std::string_view client, std::string_view text);

// `when` as local RFC 3339 time: "2024-05-06T10:11:12.345+02:00".
std::string Rfc3339Time(std::chrono::system_clock::time_point when);

// The line LogLine writes to a file or standard error, without its LF.
std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view client,
                          std::string_view text);

}  // namespace qdb::server
