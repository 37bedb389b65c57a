// DaemonLog.cc: log files and password redaction.
#include "daemon/DaemonLog.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "daemon/HttpAnswer.h"

namespace nimbald {
namespace {

constexpr std::string_view kMask = "***";

bool NameHasPassword(std::string_view name) {
  static constexpr std::string_view kWord = "password";
  for (std::size_t i = 0; i + kWord.size() <= name.size(); ++i) {
    if (strncasecmp(name.data() + i, kWord.data(), kWord.size()) == 0) return true;
  }
  return false;
}

bool IsNameByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '|' || c == '%' || c == '-';
}

bool EndsValue(char c) {
  return c == '&' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\r' ||
         c == '\n' || c == '\t';
}

// name=value and "name = value": the name is the run of name bytes before the
// "=" (blanks allowed around it).
std::string RedactPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    out.push_back(c);
    ++i;
    if (c != '=') continue;
    // Look back over blanks, then the name.
    std::size_t end = out.size() - 1;
    std::size_t nameEnd = end;
    while (nameEnd > 0 && out[nameEnd - 1] == ' ') --nameEnd;
    std::size_t nameStart = nameEnd;
    while (nameStart > 0 && IsNameByte(out[nameStart - 1])) --nameStart;
    if (nameStart == nameEnd ||
        !NameHasPassword(std::string_view(out).substr(nameStart, nameEnd - nameStart))) {
      continue;
    }
    bool spaced = nameEnd != end;
    while (i < text.size() && text[i] == ' ') out.push_back(text[i++]);
    std::size_t valueStart = i;
    if (spaced) {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      while (i < text.size() && !EndsValue(text[i])) ++i;
    }
    if (i > valueStart) out.append(kMask);
  }
  return out;
}

// <input ... name="...password..." ... value="..."> in either attribute order.
std::string RedactInputs(std::string text) {
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::size_t close = text.find('>', pos);
    if (close == std::string::npos) break;
    std::string tag = text.substr(pos, close - pos);
    std::string lower = tag;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.compare(0, 6, "<input") == 0 && lower.find("password") != std::string::npos) {
      std::size_t v = lower.find("value");
      while (v != std::string::npos) {
        std::size_t eq = v + 5;
        while (eq < lower.size() && lower[eq] == ' ') ++eq;
        if (eq < lower.size() && lower[eq] == '=') {
          std::size_t start = eq + 1;
          while (start < lower.size() && lower[start] == ' ') ++start;
          std::size_t stop;
          if (start < lower.size() && (lower[start] == '"' || lower[start] == '\'')) {
            char quote = lower[start++];
            stop = lower.find(quote, start);
            if (stop == std::string::npos) stop = lower.size();
          } else {
            stop = start;
            while (stop < lower.size() && lower[stop] != ' ') ++stop;
          }
          if (stop > start) {
            text.replace(pos + start, stop - start, kMask);
            close = text.find('>', pos);
          }
          break;
        }
        v = lower.find("value", v + 5);
      }
    }
    pos = close == std::string::npos ? text.size() : close + 1;
  }
  return text;
}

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

std::string RedactPasswords(std::string_view text) { return RedactInputs(RedactPairs(text)); }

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
  entry += RedactPasswords(request);
  WriteAll(fd, entry);
  ::close(fd);
}

bool PageMayBeLogged(std::string_view page) {
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t end = page.find('\n', pos);
    if (end == std::string_view::npos) end = page.size();
    std::string_view line = page.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    constexpr std::string_view kName = "cache-control:";
    if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
      std::string value(line.substr(kName.size()));
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (value.find("no-store") != std::string::npos) return false;
    }
    pos = end + 1;
  }
  return true;
}

void LogForm(int sequence, std::string_view userNumber, std::string_view remoteAddress,
             std::string_view page) {
  if (!PageMayBeLogged(page)) return;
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
