// HttpHeader.cc: header fields and the body length of a request.
#include "weblib/HttpHeader.h"

#include "platform/AsciiText.h"

namespace weblib {
namespace header_detail {

// Reads fields out of a request header held in memory. Both readers go through ForEachHeaderField,
// which uses the two helpers here to refuse malformed names and trim values. The results are views
// into the caller's header or plain numbers, and no state is kept between calls.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace header_detail

std::string_view HeaderField(std::string_view header, std::string_view name, bool& found) {
  found = false;
  std::string_view value;
  ForEachHeaderField(header, [&](std::string_view fieldName, std::string_view fieldValue) {
    // The walk cannot be stopped early, so later matches are passed over and the first one stands.
    if (found || !platform::FoldEqual(fieldName, name)) return;
    found = true;
    value = fieldValue;
  });
  return value;
}

namespace {

// One field's value: a decimal number of at most `limit`.
ContentLength ReadOne(std::string_view value, std::size_t limit) {
  if (value.empty()) return {ContentLengthKind::Bad, 0};
  std::size_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return {ContentLengthKind::Bad, 0};
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Testing before multiplying and before adding keeps n from overflowing. With limit 25, "26"
    // passes here as 2, becomes 20, and is Huge because 6 exceeds the remaining 5.
    if (n > limit / 10) return {ContentLengthKind::Huge, 0};
    n *= 10;
    if (digit > limit - n) return {ContentLengthKind::Huge, 0};
    n += digit;
  }
  return {ContentLengthKind::Value, n};
}

}  // namespace

ContentLength ReadContentLength(std::string_view header, std::size_t limit) {
  ContentLength result;
  bool differs = false;
  ForEachHeaderField(header, [&](std::string_view name, std::string_view value) {
    if (!platform::FoldEqual(name, "content-length")) return;
    ContentLength one = ReadOne(value, limit);
    // ReadOne never returns Absent, so this kind means that no such field has been seen yet.
    if (result.kind == ContentLengthKind::Absent) {
      result = one;
    } else if (one.kind != result.kind || one.value != result.value) {
      differs = true;
    }
  });
  if (differs) return {ContentLengthKind::Bad, 0};
  return result;
}

}  // namespace weblib
