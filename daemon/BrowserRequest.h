// BrowserRequest.h: one browser request, parsed once.
// The reader thread that read a request builds this value; the main thread
// takes it over as it is and never parses the request line again.
//
// Invariants:
//  (1) Text() is the request as dispatched: a request line for "/" reads
//      "/?", the session's start page;
//  (2) Method() and Url() are the first two words of Text()'s first line,
//      and stay valid while the value lives, moved or not;
//  (3) Verdict() is Served exactly when the line is "GET" or "POST" of a path.
#ifndef DAEMON_BROWSERREQUEST_H
#define DAEMON_BROWSERREQUEST_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/BrowserRequestRule.h"
#include "weblib/RequestVariables.h"
#include "weblib/www_Variables.h"

namespace nimbald {

// What a reader thread works out of a dynamic request for the dispatcher,
// needing nothing of the server's tables.
struct RequestPreparation {
  www_Variables variables;
  weblib::RequestVariables built;
  bool msie = false;
};

class BrowserRequest {
 public:
  BrowserRequest() = default;
  // Parses the request line of `text` (a whole request as the reader read it).
  explicit BrowserRequest(std::string text);

  const std::string& Text() const { return text_; }
  std::string_view Method() const { return View(method_); }
  std::string_view Url() const { return View(url_); }
  RequestLineVerdict Verdict() const { return verdict_; }
  bool Empty() const { return text_.empty(); }

  // A plain GET of a document, answered from the document cache: no query
  // and a path that is not the start page. The one place this rule lives.
  bool IsStaticDocument() const;
  // The document's path: the URL without its leading "/".
  std::string_view DocumentPath() const;

  // The dispatcher's preparation, made in the reader thread; may be null.
  std::unique_ptr<RequestPreparation> preparation;

 private:
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  std::string_view View(Span s) const { return std::string_view(text_).substr(s.at, s.size); }
  Span SpanOf(std::string_view word) const;

  std::string text_;
  Span method_;
  Span url_;
  RequestLineVerdict verdict_ = RequestLineVerdict::Bad;
};

}  // namespace nimbald

#endif
