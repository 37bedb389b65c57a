// MessageFraming.cc: the completeness rule and the session frame layout.
#include "weblib/MessageFraming.h"

#include <string>

#include "prim/prString.h"
#include "weblib/AsciiText.h"
#include "weblib/HttpHeader.h"

namespace weblib {
namespace {

constexpr std::string_view kDone = "QXMSGDONE";
constexpr std::string_view kShutdown = "QXMSGSHUTDOWN";
// "QXMSGSHUTDOWN" counts when it starts in the last 20 bytes.
constexpr std::size_t kShutdownWindow = 20;

std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

bool IsSessionFrameWord(std::string_view word) { return word == "RESPONSE" || word == "REGISTER"; }

bool EndsWithDone(std::string_view text) {
  return text.size() >= kDone.size() && text.substr(text.size() - kDone.size()) == kDone;
}

// Position of "QXMSGSHUTDOWN" starting in the last 20 bytes, or npos.
std::size_t ShutdownPosition(std::string_view text) {
  std::size_t from = text.size() > kShutdownWindow ? text.size() - kShutdownWindow : 0;
  return text.find(kShutdown, from);
}

// Bytes up to and including the blank line that ends an HTTP header, or 0.
std::size_t HeaderLength(std::string_view text) {
  std::size_t pos = text.find("\r\n\r\n");
  if (pos != std::string_view::npos) return pos + 4;
  pos = text.find("\n\n");
  if (pos != std::string_view::npos) return pos + 2;
  return 0;
}

bool IsPost(std::string_view header) {
  std::size_t start = header.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return false;
  return FoldStartsWith(header.substr(start), "post ");
}

FrameResult Rule(std::string_view m, std::size_t maxSize) {
  const std::size_t L = m.size();
  if (L == 0) return {FrameState::NeedMore, 0};
  if (IsSessionFrameWord(FirstWord(m))) {
    if (EndsWithDone(m) || ShutdownPosition(m) != std::string_view::npos) {
      return {FrameState::Complete, L};
    }
    return {FrameState::NeedMore, 0};
  }
  if (FoldFind(m, "nmrequest") != std::string_view::npos) return {FrameState::Complete, L};
  const std::size_t header = HeaderLength(m);
  if (header == 0) return {FrameState::NeedMore, 0};
  if (!IsPost(m.substr(0, header))) return {FrameState::Complete, L};
  const ContentLength field = ReadContentLength(m.substr(0, header), maxSize);
  switch (field.kind) {
    case ContentLengthKind::Absent:
      return {FrameState::Complete, L};
    case ContentLengthKind::Bad:
      return {FrameState::Bad, 0};
    case ContentLengthKind::Huge:
      return {FrameState::TooLarge, 0};
    case ContentLengthKind::Value:
      break;
  }
  const std::size_t length = field.value;
  if (header + length > maxSize) return {FrameState::TooLarge, 0};
  if (L >= header + length) return {FrameState::Complete, header + length};
  return {FrameState::NeedMore, 0};
}

}  // namespace

FrameResult CheckMessage(std::string_view received, std::size_t maxSize) {
  FrameResult r = Rule(received, maxSize);
  if (r.state == FrameState::Complete && r.length > maxSize) return {FrameState::TooLarge, 0};
  // A full buffer that still needs more can never complete.
  if (r.state == FrameState::NeedMore && received.size() >= maxSize) {
    return {FrameState::TooLarge, 0};
  }
  return r;
}

bool IsMessageComplete(std::string_view received, std::size_t maxSize) {
  return CheckMessage(received, maxSize).state == FrameState::Complete;
}

SessionFrame ParseSessionFrame(std::string_view frame) {
  SessionFrame out;
  const std::string_view word = FirstWord(frame);
  if (!IsSessionFrameWord(word) || word.size() >= frame.size()) return out;
  std::size_t markerAt;
  if (EndsWithDone(frame)) {
    markerAt = frame.size() - kDone.size();
  } else {
    markerAt = ShutdownPosition(frame);
    if (markerAt == std::string_view::npos) return out;
    out.shutdown = true;
  }
  std::size_t i = word.size() + 1;
  std::uint64_t n = 0;
  bool digits = false, overflow = false;
  for (; i < frame.size() && frame[i] >= '0' && frame[i] <= '9'; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(frame[i] - '0');
    if (n > (UINT64_MAX - d) / 10) overflow = true;
    n = n * 10 + d;
    digits = true;
  }
  if (digits && !overflow) out.userNumber = n;
  out.kind = word == "REGISTER" ? SessionFrameKind::Register : SessionFrameKind::Response;
  const std::size_t lineEnd = frame.find('\n', word.size());
  if (out.kind == SessionFrameKind::Response && lineEnd != std::string_view::npos &&
      lineEnd < markerAt) {
    std::size_t pageEnd = markerAt;
    if (pageEnd > lineEnd + 1 && frame[pageEnd - 1] == '\n') --pageEnd;
    out.page = frame.substr(lineEnd + 1, pageEnd - (lineEnd + 1));
  }
  return out;
}

std::size_t EscapeRequestMarker(prString& variableText) {
  const std::string_view text(variableText, variableText.GetSize());
  std::size_t pos = FoldFind(text, "nmrequest");
  if (pos == std::string_view::npos) return 0;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t done = 0, count = 0;
  for (; pos != std::string_view::npos; pos = FoldFind(text, "nmrequest", pos + 1)) {
    // The second letter, so that an escape never starts a pair: the parser
    // reads "&%" as data, not as the end of a pair.
    out.append(text.substr(done, pos + 1 - done));
    out.append(text[pos + 1] == 'M' ? "%4D" : "%6D");
    done = pos + 2;
    ++count;
  }
  out.append(text.substr(done));
  variableText.Replace(out.data(), static_cast<unsigned>(out.size()), false);
  return count;
}

}  // namespace weblib
