// BrowserRequestRule.cc: completeness of browser requests in reader threads.
#include "daemon/BrowserRequestRule.h"

namespace nimbald {
namespace {

// The number after the header name, as "%*s %ld" reads it: the first word
// (": ") is skipped. -1 for a negative number; `found` false without digits.
long long ReadLength(std::string_view rest, bool& found) {
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < rest.size() && blank(rest[i])) ++i;
  while (i < rest.size() && !blank(rest[i])) ++i;  // the skipped word
  while (i < rest.size() && blank(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) negative = rest[i++] == '-';
  long long value = 0;
  found = false;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    found = true;
    if (value < (1LL << 40)) value = value * 10 + (rest[i] - '0');
    ++i;
  }
  return negative && value > 0 ? -1 : value;
}

}  // namespace

RequestCheck CheckBrowserRequest(std::string_view received, std::size_t cap) {
  std::size_t end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    return {received.size() >= cap ? RequestState::TooLarge : RequestState::NeedMore, 0};
  }
  std::size_t header = end + 4;
  if (header > cap) return {RequestState::TooLarge, 0};
  if (received.find("POST ") == std::string_view::npos) return {RequestState::Complete, header};
  std::string_view head = received.substr(0, header);
  std::size_t name = head.find("Content-length");
  if (name == std::string_view::npos) name = head.find("Content-Length");
  if (name == std::string_view::npos) return {RequestState::Complete, header};
  bool found = false;
  long long length = ReadLength(head.substr(name + 14), found);
  if (length < 0) return {RequestState::Bad, 0};
  if (static_cast<unsigned long long>(length) > cap - header) return {RequestState::TooLarge, 0};
  std::size_t total = header + static_cast<std::size_t>(length);
  if (received.size() < total) return {RequestState::NeedMore, 0};
  return {RequestState::Complete, total};
}

RequestLine ParseRequestLine(std::string_view request) {
  std::size_t eol = request.find('\n');
  std::string_view line = request.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  RequestLine out;
  std::size_t sp = line.find(' ');
  out.method = line.substr(0, sp);
  if (sp == std::string_view::npos) return out;
  std::string_view rest = line.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  out.url = rest.substr(0, rest.find(' '));
  return out;
}

}  // namespace nimbald
