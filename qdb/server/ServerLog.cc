// ServerLog.cc: the line format and the three targets.
#include "qdb/server/ServerLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/Io.h"

namespace qdb::server {
namespace {

std::mutex g_mutex;
LogTarget g_target = LogTarget::kStandardError;  // guarded by g_mutex
std::string g_path;                              // guarded by g_mutex
// Keeps openlog to a single call, however often the target is switched.
bool g_syslog_open = false;                      // guarded by g_mutex

// Replaces each control byte with "?" one for one, so the length is unchanged; bytes from 0x80 up,
// as in UTF-8 text, pass through.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = '?';
  }
  return out;
}

void WriteLine(int fd, const std::string& line) {
  platform::WriteAll(fd, line.data(), line.size());
}

}  // namespace

std::string Rfc3339Time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  std::time_t seconds = system_clock::to_time_t(when);
  long millis =
      static_cast<long>(duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000);
  // Before 1970 the remainder is negative: 250 ms before the epoch gives second 0 and -250 ms,
  // which becomes second -1 and 750 ms.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  // The sign is taken off before dividing, so that hours and minutes both print as positive: -210
  // minutes becomes "-03:30".
  long offset = tm.tm_gmtoff / 60;  // minutes east of UTC
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03ld%c%02ld:%02ld", date, millis, sign, offset / 60,
                offset % 60);
  return text;
}

std::string FormatLogLine(std::chrono::system_clock::time_point when, std::string_view client,
                          std::string_view text) {
  return Rfc3339Time(when) + " " + (client.empty() ? std::string("-") : Printable(client)) + " " +
         Printable(text);
}

void SetLogTarget(LogTarget target, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_target = target;
  g_path = path;
  if (target == LogTarget::kSyslog && !g_syslog_open) {
    ::openlog("qdbd", LOG_PID, LOG_DAEMON);
    g_syslog_open = true;
  }
}

void LogLine(std::string_view client, std::string_view text) {
  // Taken before the lock, so the line carries the time of the call and not the end of a wait for
  // other writers.
  auto now = std::chrono::system_clock::now();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_target == LogTarget::kSyslog) {
    std::string line =
        (client.empty() ? std::string("-") : Printable(client)) + " " + Printable(text);
    ::syslog(LOG_INFO, "%s", line.c_str());
    return;
  }
  std::string line = FormatLogLine(now, client, text) + "\n";
  if (g_target == LogTarget::kFile) {
    platform::UniqueFd fd = platform::OpenFile(g_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0640);
    if (fd) {
      WriteLine(fd.get(), line);
      return;
    }
  }
  // Reached for standard error and also when the log file could not be opened.
  WriteLine(STDERR_FILENO, line);
}

}  // namespace qdb::server
