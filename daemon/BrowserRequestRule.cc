// BrowserRequestRule.cc: completeness of browser requests in reader threads.
#include "daemon/BrowserRequestRule.h"

#include "weblib/HttpHeader.h"

namespace nimbald {
namespace {

// Decides when the bytes received so far form a whole browser request, and splits and judges its
// first line. CheckBrowserRequest looks for the end of the header, then uses ParseRequestLine to
// see whether a body may follow and how much to wait for. JudgeRequestLine checks the form of the
// line separately, with the small word tests. Nothing is kept between calls, so a caller asks
// again with the longer text after NeedMore.
bool IsTokenByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

// A path: "/" and then no blank or control byte.
bool IsPath(std::string_view word) {
  if (word.empty() || word.front() != '/') return false;
  for (char c : word) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed, and would be
    // refused as control bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "HTTP/" digits "." digits.
bool IsVersion(std::string_view word) {
  if (word.substr(0, 5) != "HTTP/") return false;
  word.remove_prefix(5);
  const std::size_t dot = word.find('.');
  // Both sides need a digit, and only the first dot splits: "HTTP/1." and "HTTP/1.1.1" are
  // refused.
  return dot != std::string_view::npos && IsDigits(word.substr(0, dot)) &&
         IsDigits(word.substr(dot + 1));
}

}  // namespace

RequestCheck CheckBrowserRequest(std::string_view received, std::size_t cap) {
  std::size_t end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // With cap bytes in and no blank line yet, the header must end beyond cap, so waiting longer
    // cannot help.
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
  // header is at most cap here, so the subtraction cannot wrap, and total cannot overflow. With
  // cap 1000 and header 200, a length of 801 is too large.
  if (field.value > cap - header) return {RequestState::TooLarge, 0};
  std::size_t total = header + field.value;
  if (received.size() < total) return {RequestState::NeedMore, 0};
  // received may hold more than total; the count tells where this request ends.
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

RequestLineVerdict JudgeRequestLine(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view words[4];
  std::size_t count = 0;
  // Room for a fourth word lets the count test below refuse a line with too many words.
  while (count < 4) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    const std::size_t sp = line.find(' ');
    words[count++] = line.substr(0, sp);
    line = sp == std::string_view::npos ? std::string_view() : line.substr(sp);
  }
  if (count < 2 || count > 3 || !IsToken(words[0]) || !IsPath(words[1])) {
    return RequestLineVerdict::Bad;
  }
  if (count == 3 && !IsVersion(words[2])) return RequestLineVerdict::Bad;
  if (words[0] == "GET" || words[0] == "POST") return RequestLineVerdict::Served;
  // The line is well formed but its method is another one; case counts, so "get /" ends here.
  return RequestLineVerdict::NotImplemented;
}

const char* VerdictStatus(RequestLineVerdict verdict) {
  return verdict == RequestLineVerdict::NotImplemented ? "501 Not Implemented" : "400 Bad Request";
}

}  // namespace nimbald
