// BrowserRequestRule.h: when a reader thread holds a whole browser request.
//
// Narrower than the shared message rule: the header must end with CR LF CR LF,
// and only a request line with the method "POST" (exact case) has a body. Its
// length is the value of the header's Content-Length field (the name in any
// letter case; text inside another field's value is never read). A request
// that cannot fit in the reader's buffer is refused as soon as that is known,
// not after the buffer has filled.
#ifndef DAEMON_BROWSERREQUESTRULE_H
#define DAEMON_BROWSERREQUESTRULE_H

#include <cstddef>
#include <string_view>

namespace nimbald {

enum class RequestState {
  NeedMore,  // keep reading
  Complete,  // the first `length` bytes are the request
  TooLarge,  // it cannot fit in `cap` bytes
  Bad,       // a POST whose Content-Length is not one decimal number
};

struct RequestCheck {
  RequestState state;
  std::size_t length;  // Complete only
};

// Pure; safe from any thread.
RequestCheck CheckBrowserRequest(std::string_view received, std::size_t cap);

// Method and URL of the first line (split at blanks); empty views when absent.
struct RequestLine {
  std::string_view method;
  std::string_view url;
};
RequestLine ParseRequestLine(std::string_view request);

// What the daemon can do with a request, judged by its first line alone.
enum class RequestLineVerdict {
  Served,          // "GET" or "POST" of a path
  NotImplemented,  // a well-formed line with any other method ("HEAD", "DELETE", ...)
  Bad,             // no request line: not "METHOD /path [HTTP/n.n]"
};
// Pure; safe from any thread.
RequestLineVerdict JudgeRequestLine(std::string_view request);
// The status line text of the problem page for a verdict other than Served.
const char* VerdictStatus(RequestLineVerdict verdict);

}  // namespace nimbald

#endif
