// HttpAnswer.cc: header building for static documents, problem pages and pages.
#include "daemon/HttpAnswer.h"

namespace nimbald {

// Builds header text by plain appending, where the line feeds decide what is correct. The text
// from AscTime brings its own line feed, so the builders put the next header name directly after
// the date, and a date passed in without one would run into it. ProblemPage and DocumentHeader
// finish the header with an empty line, while PageHeader stops after the Server line because the
// session page continues the header. TakeSessionStatus cuts a page's own status line off the
// front.
std::string AscTime(std::time_t when) {
  struct tm local {};
  char text[64] = {0};
  if (localtime_r(&when, &local) == nullptr || asctime_r(&local, text) == nullptr) {
    return "Thu Jan  1 00:00:00 1970\n";
  }
  return text;
}

std::string_view ProblemBody() {
  static constexpr std::string_view kBody =
      "<HTML><HEAD><TITLE>Nimbal Problem</TITLE></HEAD><BODY><P></P>"
      "<P><FONT SIZE='+2'>A problem has occurred.</FONT></P>"
      "<P>There was a problem processing your last request.  <B>Reload this page.</B></P>"
      "<P>If you see this page again after reloading a few times, contact your administrator.</P>"
      "</BODY></HTML>";
  return kBody;
}

std::string ProblemPage(std::string_view status, std::string_view serverName,
                        std::string_view date) {
  std::string out;
  std::string_view body = ProblemBody();
  out.reserve(200 + body.size());
  out.append("HTTP/1.0 ").append(status).append("\nDate: ").append(date);
  out.append("Server: ").append(serverName).append("\nContent-length: ");
  out.append(std::to_string(body.size())).append("\nContent-type: text/html\n\n").append(body);
  return out;
}

std::string DocumentHeader(std::string_view mediaType, unsigned long long size, bool cacheable,
                           std::string_view serverName, std::string_view date) {
  std::string out;
  out.reserve(256);
  out.append("HTTP/1.0 200 OK\nDate: ").append(date).append("Server: ").append(serverName);
  out.append("\nContent-type: ")
      .append(mediaType)
      .append("\nContent-length: ")
      .append(std::to_string(size));
  if (cacheable) {
    out.append("\nCache-control: max-stale\nLast-modified: Thu, 01 Dec 1994 16:01:00 GMT");
  } else {
    // Drops the constant's own line feed, since the two appended below end the last line in both
    // branches. A third would count as the first byte of the body and put Content-length off by
    // one.
    out.append("\n").append(kExpiresLine.substr(0, kExpiresLine.size() - 1));
  }
  out.append("\n\n");
  return out;
}

std::string PageHeader(bool expires, std::string_view serverName, std::string_view date,
                       std::string_view status) {
  std::string out;
  out.reserve(160);
  out.append("HTTP/1.0 ").append(status).append("\nDate: ").append(date);
  if (expires) out.append(kExpiresLine);
  out.append("Server: ").append(serverName).append("\n");
  return out;
}

std::string_view TakeSessionStatus(std::string_view& page) {
  constexpr std::string_view kLead = "HTTP/1.0 ";
  constexpr std::string_view kOk = "200 OK";
  if (page.substr(0, kLead.size()) != kLead) return kOk;
  std::size_t end = page.find('\n');
  if (end == std::string_view::npos) return kOk;
  // For "HTTP/1.0 404 Not Found" the line feed is at 22 and the lead takes 9, which leaves the 13
  // characters "404 Not Found".
  std::string_view status = page.substr(kLead.size(), end - kLead.size());
  // The length test comes first so that indexes up to 4 exist; the shortest status accepted has
  // the form "200 X".
  if (status.size() < 5 || status[0] < '2' || status[0] > '5' || status[1] < '0' ||
      status[1] > '9' || status[2] < '0' || status[2] > '9' || status[3] != ' ' ||
      status[4] == ' ' || status.back() == ' ') {
    return kOk;
  }
  for (char c : status) {
    // Also rejects a carriage return, so a first line ending in CR LF is left in the page. Bytes
    // above 0x7e fail whether char is signed or not.
    if (c < 0x20 || c > 0x7e) return kOk;
  }
  page.remove_prefix(end + 1);
  // The result points into the page's own buffer and is valid only as long as that is.
  return status;
}

}  // namespace nimbald
