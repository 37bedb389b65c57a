// DaemonLog.cc: the daemon's log files.
#include "daemon/DaemonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "daemon/HttpAnswer.h"
#include "daemon/PasswordMask.h"
#include "platform/AsciiText.h"
#include "platform/Io.h"

namespace nimbald {

// Appends entries to the daemon's logs, each built whole in memory and written by one call, with
// passwords masked in requests and pages first. The loggers get their descriptor from OpenLogFile,
// which refuses a symbolic link as the last part of the path and takes group and other permissions
// away from an existing file. When the file cannot be opened, LogLine turns to standard error,
// while the request and form logs drop the entry.
platform::UniqueFd OpenLogFile(const char* path) {
  platform::UniqueFd fd =
      platform::OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd) return fd;
  // A file made before (by hand, or by an older daemon) may be readable by
  // others; it names user numbers and requests.
  struct stat st {};
  // The mode given to open applies only to a new file; here an existing 0644 becomes 0600.
  if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd.get(), st.st_mode & 0700);
  return fd;
}

namespace {

void WriteAll(const platform::UniqueFd& fd, std::string_view bytes) {
  platform::WriteAll(fd.get(), bytes.data(), bytes.size());
}

}  // namespace

void LogLine(const char* text) {
  if (text == nullptr) return;
  std::string time = AscTimeNow();
  std::string line = time.substr(0, 24) + " " + text + "\n";
  platform::UniqueFd fd = OpenLogFile(kDaemonLog);
  if (!fd) {
    std::fputs(line.c_str(), stderr);
    return;
  }
  WriteAll(fd, line);
}

void LogRequest(int sequence, int acceptSocket, std::string_view request) {
  platform::UniqueFd fd = OpenLogFile(kRequestLog);
  if (!fd) return;
  std::string entry;
  std::string time = AscTimeNow();
  if (!time.empty()) entry += "\n\nTime: " + time + "\n";
  entry += "SequenceNumber: " + std::to_string(sequence) + "\n";
  entry += "AcceptSocket: " + std::to_string(acceptSocket) + "\n";
  entry += RedactRequest(request);
  WriteAll(fd, entry);
}

bool PageMayBeLogged(std::string_view page) {
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t end = page.find('\n', pos);
    if (end == std::string_view::npos) end = page.size();
    std::string_view line = page.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The header ends here, so "no-store" in the page's own text does not count.
    if (line.empty()) break;
    constexpr std::string_view kName = "cache-control:";
    // The name must start the line, but the value may hold more: "Cache-Control: private,
    // no-store" is refused.
    if (platform::FoldStartsWith(line, kName) &&
        platform::FoldFind(line.substr(kName.size()), "no-store") != std::string_view::npos) {
      return false;
    }
    pos = end + 1;
  }
  return true;
}

void LogForm(int sequence, std::string_view userNumber, std::string_view remoteAddress,
             std::string_view page) {
  // Tested before the file is opened, so a refused page leaves no entry at all.
  if (!PageMayBeLogged(page)) return;
  platform::UniqueFd fd = OpenLogFile(kFormLog);
  if (!fd) return;
  std::string entry = "SequenceNumber: " + std::to_string(sequence) + "\n";
  entry += "\n\nTime: " + AscTimeNow() + "User Number: ";
  entry.append(userNumber)
      .append(" Remote Address: ")
      .append(remoteAddress)
      .append(" Remote Host: \n");
  entry += RedactPasswords(page);
  WriteAll(fd, entry);
}

}  // namespace nimbald
