// HttpHeader.h: the header fields of an HTTP request, as both readers of
// browser requests (the daemon's reader threads and the shared message rule)
// take them.
//
// A field is a line "Name: value" after the request line. Its name is the
// bytes before the colon, compared without regard to letter case, with no
// blank before the colon; the value is what follows, without the blanks
// around it. Text inside another field's value is never a field: in
// "X-Note: Content-Length: 40000" the only field is X-Note.
#pragma once

#include <cstddef>
#include <string_view>

namespace weblib {

// Calls `visit(name, value)` for every field line of `header` (the request
// line and any text after the first empty line are skipped). Lines end with
// LF or CR LF. A line that is not a field (no colon, an empty name, a name
// holding a blank or control byte) is passed over. Pure.
template <class Visit>
void ForEachHeaderField(std::string_view header, Visit visit);

// The value of the first field named `name`; `found` tells whether there is one.
std::string_view HeaderField(std::string_view header, std::string_view name, bool& found);

enum class ContentLengthKind {
  Absent,  // no Content-Length field
  Value,   // a decimal number, at most the limit
  Bad,     // not a decimal number (negative, empty, other bytes), or two fields that differ
  Huge,    // a number above the limit
};
struct ContentLength {
  ContentLengthKind kind = ContentLengthKind::Absent;
  std::size_t value = 0;  // Value only
};

// Reads the Content-Length fields of `header`. Every such field must hold the
// same decimal number.
ContentLength ReadContentLength(std::string_view header, std::size_t limit);

// ---- implementation of the template

namespace header_detail {
bool IsFieldName(std::string_view name);
std::string_view TrimBlanks(std::string_view text);
}  // namespace header_detail

template <class Visit>
void ForEachHeaderField(std::string_view header, Visit visit) {
  std::size_t lineStart = header.find('\n');  // the request line is no field
  if (lineStart == std::string_view::npos) return;
  ++lineStart;
  while (lineStart < header.size()) {
    std::size_t lineEnd = header.find('\n', lineStart);
    std::string_view line =
        header.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                   : lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;  // the end of the header
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && header_detail::IsFieldName(line.substr(0, colon))) {
      visit(line.substr(0, colon), header_detail::TrimBlanks(line.substr(colon + 1)));
    }
    if (lineEnd == std::string_view::npos) return;
    lineStart = lineEnd + 1;
  }
}

}  // namespace weblib
