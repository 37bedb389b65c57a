// BrowserRequest.cc: the request line read once, with the start-page rewrite.
#include "daemon/BrowserRequest.h"

namespace nimbald {

BrowserRequest::BrowserRequest(std::string text) : text_(std::move(text)) {
  verdict_ = JudgeRequestLine(text_);
  RequestLine line = ParseRequestLine(text_);
  if (line.url == "/") {
    // "GET /" asks for the session's start page, "GET /?".
    const std::size_t slash = static_cast<std::size_t>(line.url.data() - text_.data());
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(slash) + 1, '?');
    line = ParseRequestLine(text_);
  }
  method_ = SpanOf(line.method);
  url_ = SpanOf(line.url);
}

BrowserRequest::Span BrowserRequest::SpanOf(std::string_view word) const {
  // A line without the word gives an empty view that need not point into
  // the text at all ("GET" alone has no URL).
  if (word.empty()) return Span{};
  return Span{static_cast<std::size_t>(word.data() - text_.data()), word.size()};
}

bool BrowserRequest::IsStaticDocument() const {
  return Method() == "GET" && Url().find('?') == std::string_view::npos && !DocumentPath().empty();
}

std::string_view BrowserRequest::DocumentPath() const {
  std::string_view path = Url();
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace nimbald
