// DaemonLog.cc: the daemon's log files.
#include "daemon/DaemonLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "daemon/HttpAnswer.h"
#include "daemon/PasswordMask.h"

namespace nimbald {
namespace {

int OpenAppend(const char* path, mode_t mode) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
}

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
  int fd = OpenAppend(kDaemonLog, 0644);
  if (fd < 0) {
    std::fputs(line.c_str(), stderr);
    return;
  }
  WriteAll(fd, line);
  ::close(fd);
}

void LogRequest(int sequence, int acceptSocket, std::string_view request) {
  int fd = OpenAppend(kRequestLog, 0600);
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
  int fd = OpenAppend(kFormLog, 0600);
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
