// HttpAnswer.h: the header texts the daemon writes in front of every answer.
// Header lines end with a bare line feed; the Date line carries the C library's
// asctime text of the local time, as browsers of this service have always seen.
#ifndef DAEMON_HTTPANSWER_H
#define DAEMON_HTTPANSWER_H

#include <ctime>
#include <string>
#include <string_view>

namespace nimbald {

// The fixed date sent on answers that must never be cached.
inline constexpr std::string_view kExpiresLine = "Expires: Thu, 01 Dec 1994 16:00:00 GMT\n";

// asctime text of `when` in local time: "Www Mmm dd hh:mm:ss yyyy\n" (a one-digit
// day padded with a blank). Safe from any thread.
std::string AscTime(std::time_t when);
inline std::string AscTimeNow() { return AscTime(std::time(nullptr)); }

// The body of the problem page, the same bytes for every status.
std::string_view ProblemBody();

// The complete problem answer for a status text such as "404 Not Found".
std::string ProblemPage(std::string_view status, std::string_view serverName,
                        std::string_view date);

// The header of a static document: cacheable answers get the max-stale and fixed
// Last-modified lines, others the Expires line. Ends with the empty line.
std::string DocumentHeader(std::string_view mediaType, unsigned long long size, bool cacheable,
                           std::string_view serverName, std::string_view date);

// The lines put before a session page: status, Date, Expires when `expires`,
// Server. The page brings its own header lines and the empty line.
std::string PageHeader(bool expires, std::string_view serverName, std::string_view date,
                       std::string_view status = "200 OK");

// A session page may begin with its own status line, "HTTP/1.0 " + a code
// from 200 to 599 + a blank + a reason of printable ASCII + LF. Returns the
// status ("500 Internal Server Error") and moves `page` past the line;
// "200 OK" and `page` unchanged when it begins with no such line.
std::string_view TakeSessionStatus(std::string_view& page);

}  // namespace nimbald

#endif
