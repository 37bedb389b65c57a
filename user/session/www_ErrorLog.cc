// www_ErrorLog.cc: the fatal-error and assertion reports ("webuser.log" and
// standard error) and the statistics log of the environment.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "coreapi/core_Debug.h"
#include "coreapi/core_Error.h"
#include "platform/Io.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"

namespace {

// The C library's asctime text of the local time, with its line feed.
std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  // Starts as an empty text; asctime_r needs room for at least 26 bytes.
  char text[64] = "";
  localtime_r(&now, &tm);
  asctime_r(&tm, text);
  return text;
}

}  // namespace

// The relative name puts the log in the current working directory. The two report functions below
// ignore a false result, since they exit either way.
bool www_Environment::AppendToLog(const char* text) {
  platform::UniqueFd fd = platform::OpenFile("webuser.log", O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!fd) return false;
  return platform::WriteAll(fd.get(), text, std::strlen(text)).ok();
}

// Empty without a session, so a report can be made before one exists; variables the session lacks
// print as nothing.
prString www_Environment::UserLine() const {
  if (!session_) return prString();
  char line[1024];
  std::snprintf(line, sizeof line, "\nUser Number: %s Remote Address: %s Remote Host: %s",
                session_->GetItem("qx.usernumber.p", ""), session_->GetItem("REMOTE_ADDR", ""),
                session_->GetItem("REMOTE_HOST", ""));
  return prString(line);
}

// Standard error comes first, so the report gets out even when the log cannot be opened. _Exit
// then ends the process with status 255, running no destructors or exit handlers.
void www_Environment::FatalError() {
  char head[1024];
  // LocalTimeText ends in a line feed, so the error code and text start on a new line.
  std::snprintf(head, sizeof head, "\n\nFatal error terminated program: %s %lx %s\n",
                LocalTimeText().c_str(), static_cast<unsigned long>(core_ErrorCode()),
                core_ErrorText());
  prString user = UserLine();
  std::fputs(head, stderr);
  std::fputs(user, stderr);
  prString report = prString(head) + user;
  AppendToLog(report);
  while (core_ErrorLevelCount() >= 2) core_ErrorReleaseLevel();
  core_ErrorCloseLast();
  std::_Exit(255);
}

void www_Environment::AssertionFailed(const char* file, unsigned line, const char* expr) {
  char head[1024];
  std::string when = LocalTimeText();
  std::snprintf(head, sizeof head, "\n\nAssertion Failed - %s in %s (%u) %s", expr ? expr : "",
                file ? file : "", line, when.c_str());
  prString user = UserLine();
  std::fputs(head, stderr);
  std::fputs(user, stderr);
  // Reusing the buffer is possible only because its first text has already gone to standard error.
  // The log copy leaves out the time.
  std::snprintf(head, sizeof head, "\n\nAssertion Failed - %s in %s (%u)", expr ? expr : "",
                file ? file : "", line);
  AppendToLog(prString(head) + user);
  std::_Exit(255);
}

bool www_Environment::SetStatisticsLog(const char* directory, char separator) {
  statistics_directory_ = directory ? directory : "";
  statistics_separator_ = separator ? separator : ',';
  return true;
}

// The directory is joined as it stands, so it has to bring its own trailing slash: "logs/" with
// user number 42 gives "logs/qxslog.42.log".
prString www_Environment::StatisticsFileName() const {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(user_number_));
  return statistics_directory_ + "qxslog." + digits + ".log";
}

// Joins user, time, event, subject and, when given, extra. Without a user name the record starts
// with the separator, so the later fields keep their places; a missing extra takes its separator
// with it.
prString www_Environment::StatisticsRecord(bool withUser, const char* event, const char* extra,
                                           std::time_t when) const {
  prString user;
  if (withUser && session_) user = session_->GetItem("qx.username", "");
  // Name "ann" with number 42 becomes "ann[42]".
  if (user.GetSize()) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(user_number_));
    user += "[";
    user += digits;
    user += "]";
  }
  std::tm tm;
  // UTC, unlike the local time in the error reports.
  gmtime_r(&when, &tm);
  char time[64];
  std::snprintf(time, sizeof time, "%.2d/%.2d/%.2d %.2d:%.2d:%.2d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year, tm.tm_hour, tm.tm_min, tm.tm_sec);
  prString record = user;
  record += statistics_separator_;
  record += time;
  record += statistics_separator_;
  record += event ? event : "";
  record += statistics_separator_;
  record += statistics_subject_;
  if (extra && *extra) {
    record += statistics_separator_;
    record += extra;
  }
  return record;
}

void www_Environment::WriteStatistics(bool withUser, const char* event, const char* extra) {
  if (!statistics_on_) return;
  prString record = StatisticsRecord(withUser, event, extra, std::time(nullptr));
  if (CoreDebug > 12) std::fprintf(stderr, "\nSLOG: [%s]", static_cast<const char*>(record));
  platform::UniqueFd fd =
      platform::OpenFile(StatisticsFileName(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!fd) return;  // the record is dropped, as a full disk would drop it
  // The line feed comes before the record, so a new file begins with an empty line.
  prString line = prString("\n") + record;
  platform::WriteAll(fd.get(), static_cast<const char*>(line), line.GetSize());
}
