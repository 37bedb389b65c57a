// BrowserRequestRule.cc: completeness of browser requests in reader threads.
#include "daemon/BrowserRequestRule.h"

#include "weblib/HttpHeader.h"

namespace nimbald {

RequestCheck CheckBrowserRequest(std::string_view received, std::size_t cap) {
  std::size_t end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    return {received.size() >= cap ? RequestState::TooLarge : RequestState::NeedMore, 0};
  }
  std::size_t header = end + 4;
  if (header > cap) return {RequestState::TooLarge, 0};
  // Only a POST carries a body, and only its own header says how long.
  if (ParseRequestLine(received).method != "POST") return {RequestState::Complete, header};
  weblib::ContentLength field = weblib::ReadContentLength(received.substr(0, header), cap);
  switch (field.kind) {
    case weblib::ContentLengthKind::Absent:
      return {RequestState::Complete, header};
    case weblib::ContentLengthKind::Bad:
      return {RequestState::Bad, 0};
    case weblib::ContentLengthKind::Huge:
      return {RequestState::TooLarge, 0};
    case weblib::ContentLengthKind::Value:
      break;
  }
  if (field.value > cap - header) return {RequestState::TooLarge, 0};
  std::size_t total = header + field.value;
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
