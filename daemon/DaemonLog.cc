// DaemonLog.cc: the daemon's log files.
#include "daemon/DaemonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "daemon/HttpAnswer.h"
#include "daemon/PasswordMask.h"

namespace nimbald {
namespace {}  // namespace

int OpenLogFile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // A file made before (by hand, or by an older daemon) may be readable by
  // others; it names user numbers and requests.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  return fd;
}

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void LogLine(const char* text) {
  if (text == nullptr) return;
  std::string time = AscTimeNow();
  std::string line = time.substr(0, 24) + " " + text + "\n";
  int fd = OpenLogFile(kDaemonLog);
  if (fd < 0) {
    std::fputs(line.c_str(), stderr);
    return;
  }
  WriteAll(fd, line);
  ::close(fd);
}

void LogRequest(int sequence, int acceptSocket, std::string_view request) {
  int fd = OpenLogFile(kRequestLog);
  if (fd < 0) return;
  std::string entry;
  std::string time = AscTimeNow();
  if (!time.empty()) entry += "\n\nTime: " + time + "\n";
  entry += "SequenceNumber: " + std::to_string(sequence) + "\n";
  entry += "AcceptSocket: " + std::to_string(acceptSocket) + "\n";
  entry += RedactRequest(request);
  WriteAll(fd, entry);
  ::close(fd);
}

void LogForm(int sequence, std::string_view userNumber, std::string_view remoteAddress,
             std::string_view page) {
  int fd = OpenLogFile(kFormLog);
  if (fd < 0) return;
  std::string entry = "SequenceNumber: " + std::to_string(sequence) + "\n";
  entry += "\n\nTime: " + AscTimeNow() + "User Number: ";
  entry.append(userNumber)
      .append(" Remote Address: ")
      .append(remoteAddress)
      .append(" Remote Host: \n");
  entry += RedactPasswords(page);
  WriteAll(fd, entry);
  ::close(fd);
}

}  // namespace nimbald
