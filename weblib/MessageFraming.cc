// MessageFraming.cc: the completeness rule and the session frame layout.
#include "weblib/MessageFraming.h"

#include <string>

#include "platform/AsciiText.h"
#include "prim/prString.h"
#include "weblib/HttpHeader.h"

namespace weblib {
namespace {

// Decides from the bytes received so far whether a message is whole, needs more, is malformed or
// is too large. CheckMessage sorts input into session frames and browser requests, while
// CheckSessionFrame accepts frames only; both pass their result through Capped. ReadHead parses a
// frame's first line for the size check and again for ParseSessionFrame. Nothing is remembered
// between calls, so a caller passes the message from its first byte each time.
constexpr std::string_view kRegister = "REGISTER ";
constexpr std::string_view kResponse = "RESPONSE ";
// Enough for every 64-bit number.
constexpr std::size_t kMaxDigits = 20;

// Text without a blank is returned whole, so a bare "RESPONSE" already counts as a session word.
std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

bool IsSessionFrameWord(std::string_view word) { return word == "RESPONSE" || word == "REGISTER"; }

// How the bytes from `at` on compare with a fixed text.
enum class Match {
  Whole,     // all of `word` is there
  Prefix,    // the bytes end inside `word`
  Mismatch,  // a byte differs
};

// The position must not lie past the end of the text, or substr throws. No bytes left counts as
// Prefix: more input may still bring the word.
Match MatchAt(std::string_view text, std::size_t at, std::string_view word) {
  const std::string_view rest = text.substr(at);
  const std::size_t n = rest.size() < word.size() ? rest.size() : word.size();
  if (rest.compare(0, n, word.substr(0, n)) != 0) return Match::Mismatch;
  return n == word.size() ? Match::Whole : Match::Prefix;
}

struct NumberField {
  Match match = Match::Mismatch;
  std::uint64_t value = 0;
  std::size_t next = 0;  // Whole: the position after the terminating byte
};

// Decimal digits at `at` (1 to 20 of them, no overflow), then `end`.
NumberField ReadNumber(std::string_view text, std::size_t at, char end) {
  NumberField field;
  std::size_t i = at;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
    // The division makes the overflow test exact without overflowing itself. Leading zeros count
    // towards the 20 digits.
    if (i - at == kMaxDigits || field.value > (UINT64_MAX - d) / 10) return field;
    field.value = field.value * 10 + d;
  }
  // Running out of bytes is Prefix even after a digit, since the number may go on in the next
  // read; only the end byte proves it whole.
  if (i == text.size()) {
    field.match = Match::Prefix;
  } else if (i > at && text[i] == end) {
    field.match = Match::Whole;
    field.next = i + 1;
  }
  return field;
}

// The first line of a session frame.
struct FrameHead {
  FrameState state = FrameState::NeedMore;  // Complete: the first line is whole and sound
  bool response = false;
  std::uint64_t userNumber = 0;
  std::uint64_t bodyLength = 0;  // 0 for a registration
  std::size_t bodyStart = 0;
};

FrameHead ReadHead(std::string_view m) {
  FrameHead head;
  const Match response = MatchAt(m, 0, kResponse);
  const Match registration = MatchAt(m, 0, kRegister);
  if (response == Match::Mismatch && registration == Match::Mismatch) {
    head.state = FrameState::Bad;
    return head;
  }
  // At least one word is still a Prefix here, as with "RE", which fits both, so the default
  // NeedMore is returned.
  if (response != Match::Whole && registration != Match::Whole) return head;
  head.response = response == Match::Whole;
  // In "RESPONSE 7 5\n" the user number starts at 9 and ends at the blank, the length starts at
  // 11, and the body starts at 13. A registration has no length, so its number ends the line.
  const NumberField user =
      ReadNumber(m, (head.response ? kResponse : kRegister).size(), head.response ? ' ' : '\n');
  if (user.match != Match::Whole) {
    if (user.match == Match::Mismatch) head.state = FrameState::Bad;
    return head;
  }
  head.userNumber = user.value;
  head.bodyStart = user.next;
  if (head.response) {
    const NumberField length = ReadNumber(m, user.next, '\n');
    if (length.match != Match::Whole) {
      if (length.match == Match::Mismatch) head.state = FrameState::Bad;
      return head;
    }
    head.bodyLength = length.value;
    head.bodyStart = length.next;
  }
  head.state = FrameState::Complete;
  return head;
}

FrameResult SessionRule(std::string_view m, std::size_t maxSize) {
  const FrameHead head = ReadHead(m);
  if (head.state != FrameState::Complete) return {head.state, 0};
  // Refused before the body comes: the frame could never fit.
  if (head.bodyStart + kDoneMarker.size() > maxSize ||
      head.bodyLength > maxSize - head.bodyStart - kDoneMarker.size()) {
    return {FrameState::TooLarge, 0};
  }
  // The check above has bounded the body length by maxSize, so neither the cast nor the sum can
  // lose bits.
  const std::size_t tail = head.bodyStart + static_cast<std::size_t>(head.bodyLength);
  if (m.size() < tail) return {FrameState::NeedMore, 0};
  // The marker is looked for only where the announced length puts it, so the same text inside a
  // page does not end the frame.
  const Match done = MatchAt(m, tail, kDoneMarker);
  if (done == Match::Whole) return {FrameState::Complete, tail + kDoneMarker.size()};
  // A registration ends with "QXMSGDONE" only.
  const Match shutdown = head.response ? MatchAt(m, tail, kShutdownMarker) : Match::Mismatch;
  if (shutdown == Match::Whole) return {FrameState::Complete, tail + kShutdownMarker.size()};
  if (done == Match::Prefix || shutdown == Match::Prefix) return {FrameState::NeedMore, 0};
  return {FrameState::Bad, 0};
}

// The caps of CheckMessage and CheckSessionFrame alike.
FrameResult Capped(FrameResult r, std::size_t received, std::size_t maxSize) {
  // Needed because Rule reports some messages Complete at their full received size without
  // comparing it with maxSize.
  if (r.state == FrameState::Complete && r.length > maxSize) return {FrameState::TooLarge, 0};
  // A full buffer that still needs more can never complete.
  if (r.state == FrameState::NeedMore && received >= maxSize) return {FrameState::TooLarge, 0};
  return r;
}

// Bytes up to and including the blank line that ends an HTTP header, or 0.
std::size_t HeaderLength(std::string_view text) {
  std::size_t pos = text.find("\r\n\r\n");
  if (pos != std::string_view::npos) return pos + 4;
  pos = text.find("\n\n");
  if (pos != std::string_view::npos) return pos + 2;
  // Zero cannot be mistaken for a header, since a found one is at least two bytes long.
  return 0;
}

bool IsPost(std::string_view header) {
  std::size_t start = header.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return false;
  return platform::FoldStartsWith(header.substr(start), "post ");
}

FrameResult Rule(std::string_view m, std::size_t maxSize) {
  const std::size_t L = m.size();
  if (L == 0) return {FrameState::NeedMore, 0};
  // This test must stay ahead of the "nmrequest" search: a page may contain that word, and its
  // frame would then pass as complete before all of it had arrived.
  if (IsSessionFrameWord(FirstWord(m))) return SessionRule(m, maxSize);
  if (platform::FoldFind(m, "nmrequest") != std::string_view::npos)
    return {FrameState::Complete, L};
  const std::size_t header = HeaderLength(m);
  if (header == 0) return {FrameState::NeedMore, 0};
  // Without a POST no body is awaited, and everything received counts as the message.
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
  // The length alone is already within maxSize; this adds the header. With maxSize 100, a 40-byte
  // header and a 70-byte body are refused at once.
  if (header + length > maxSize) return {FrameState::TooLarge, 0};
  // Bytes after the announced body are left out of the reported length.
  if (L >= header + length) return {FrameState::Complete, header + length};
  return {FrameState::NeedMore, 0};
}

}  // namespace

FrameResult CheckMessage(std::string_view received, std::size_t maxSize) {
  return Capped(Rule(received, maxSize), received.size(), maxSize);
}

bool IsMessageComplete(std::string_view received, std::size_t maxSize) {
  return CheckMessage(received, maxSize).state == FrameState::Complete;
}

// Skips the browser request rules, so text that cannot begin either session word is Bad here.
FrameResult CheckSessionFrame(std::string_view received, std::size_t maxSize) {
  return Capped(SessionRule(received, maxSize), received.size(), maxSize);
}

SessionFrame ParseSessionFrame(std::string_view frame) {
  SessionFrame out;
  const FrameResult whole = CheckSessionFrame(frame, frame.size());
  // The frame must fill the input exactly; trailing bytes leave the result at its defaults, just
  // as an incomplete frame does.
  if (whole.state != FrameState::Complete || whole.length != frame.size()) return out;
  const FrameHead head = ReadHead(frame);
  out.kind = head.response ? SessionFrameKind::Response : SessionFrameKind::Register;
  out.userNumber = head.userNumber;
  if (head.response) {
    // The page is a view into the frame, so the frame's bytes must outlive the result.
    out.page = frame.substr(head.bodyStart, static_cast<std::size_t>(head.bodyLength));
    // What follows the page is exactly one marker, and its length tells which.
    out.shutdown = frame.size() - head.bodyStart - out.page.size() == kShutdownMarker.size();
  }
  return out;
}

// Writes the line that ReadHead parses: user 7 and length 5 give "RESPONSE 7 5\n". The length must
// count the page alone, without the end marker.
std::string ResponseHead(std::uint64_t userNumber, std::size_t bodyLength) {
  std::string head(kResponse);
  head += std::to_string(userNumber);
  head += ' ';
  head += std::to_string(bodyLength);
  head += '\n';
  return head;
}

// Breaks up the word that would make Rule take a message as complete. The result is built apart
// and stored last, because the search reads a view of the old text. Without a match the text is
// left alone.
std::size_t EscapeRequestMarker(prString& variableText) {
  const std::string_view text(variableText, variableText.GetSize());
  std::size_t pos = platform::FoldFind(text, "nmrequest");
  if (pos == std::string_view::npos) return 0;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t done = 0, count = 0;
  for (; pos != std::string_view::npos; pos = platform::FoldFind(text, "nmrequest", pos + 1)) {
    // The second letter, so that an escape never starts a pair: the parser
    // reads "&%" as data, not as the end of a pair.
    out.append(text.substr(done, pos + 1 - done));
    // The code keeps the letter's case, so decoding restores the same text: "NMrequest" becomes
    // "N%4Drequest".
    out.append(text[pos + 1] == 'M' ? "%4D" : "%6D");
    done = pos + 2;
    ++count;
  }
  out.append(text.substr(done));
  variableText.Replace(out.data(), static_cast<unsigned>(out.size()), false);
  return count;
}

}  // namespace weblib
