// MessageFraming.h: the rule that decides when a received message is whole.
//
// One rule serves every reader in both programs: the daemon's reader threads
// (browser requests), the daemon's session connections (registration and
// response frames) and the session process (request frames). It looks only
// at the bytes received so far, so a reader calls it after every piece.
//
// Kinds of message, tried in this order:
//  (1) a session frame: the first word is exactly "RESPONSE" or "REGISTER";
//      read by CheckSessionFrame below.
//  (2) a request frame: "NMREQUEST" occurs anywhere, in any letter case.
//  (3) an HTTP request: whole once the header (ended by CR LF CR LF, or
//      LF LF) has arrived, and for a POST with a Content-Length once the body
//      has; bytes beyond the body are not part of the message.
// Invariants:
//  (a) no position is ever computed below 0 or past the received bytes.
//  (b) a message is never reported whole when it exceeds the caller's cap.
//
// Session frames (session process -> daemon), exact bytes, exact case:
//   registration:  "REGISTER " n "\n" "QXMSGDONE"
//   response:      "RESPONSE " n " " length "\n" body "QXMSGDONE"
//   last response: "RESPONSE " n " " length "\n" body "QXMSGSHUTDOWN"
// n and length are decimal (1 to 20 digits); the body is exactly `length`
// bytes, any bytes at all: the session writes its page and a line feed. A
// response is whole when its first line, `length` bytes and a marker have
// arrived, so a page that holds a marker, or the start of one, at any offset
// of any read is still read whole, and never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class prString;

namespace weblib {

enum class FrameState {
  Complete,  // `length` bytes form the message; cut the rest off
  NeedMore,  // keep reading
  TooLarge,  // the message is, or announces that it will be, over the cap
  Bad,       // a POST whose Content-Length is negative or not a number
};

struct FrameResult {
  FrameState state;
  std::size_t length;  // meaningful for Complete: bytes that belong to the message
};

// The cap the daemon uses for browser requests.
inline constexpr std::size_t kBrowserRequestCap = 51200;
// The default cap of TcpLayer readers: pages and variable texts can be large,
// but a peer must not be able to exhaust memory.
inline constexpr std::size_t kDefaultMessageCap = 64u << 20;

// Classifies `received` (all bytes read so far). A message longer than
// `maxSize` is TooLarge, and so is a POST whose header plus announced body
// would exceed it. Pure; safe from any thread.
FrameResult CheckMessage(std::string_view received, std::size_t maxSize = kDefaultMessageCap);

// Convenience: true when CheckMessage reports Complete.
bool IsMessageComplete(std::string_view received, std::size_t maxSize = kDefaultMessageCap);

inline constexpr std::string_view kDoneMarker = "QXMSGDONE";
inline constexpr std::string_view kShutdownMarker = "QXMSGSHUTDOWN";

// Classifies the bytes received so far on a session connection, which speaks
// nothing but session frames. Complete: the first `length` bytes are one
// frame (the rest begin the next one). NeedMore: every byte so far fits the
// layout. Bad: a byte that cannot belong to a frame, told as soon as it
// arrives. TooLarge: a response whose length would take it over `maxSize`,
// told as soon as its first line is in. Pure; safe from any thread.
FrameResult CheckSessionFrame(std::string_view received, std::size_t maxSize = kDefaultMessageCap);

// The longest registration frame ("REGISTER ", 20 digits, "\n", marker).
inline constexpr std::size_t kRegistrationCap = 39;

// A complete session frame taken apart.
enum class SessionFrameKind { None, Register, Response };
struct SessionFrame {
  SessionFrameKind kind = SessionFrameKind::None;
  std::uint64_t userNumber = 0;
  bool shutdown = false;  // ended by "QXMSGSHUTDOWN"
  std::string_view page;  // Response only: the body, every byte as the session sent it
};
// Kind None unless `frame` is exactly one whole session frame. The view
// points into `frame`.
SessionFrame ParseSessionFrame(std::string_view frame);

// The first line of a response frame whose body is `bodyLength` bytes:
// "RESPONSE " n " " length "\n". The frame is this, the body, and a marker.
std::string ResponseHead(std::uint64_t userNumber, std::size_t bodyLength);

// Rewrites every "nmrequest" (any letter case) inside a variable text with its
// second letter percent-encoded, so that only a request frame's own trailing
// marker can end it. The query parser decodes the escape back. Returns how
// many were rewritten.
std::size_t EscapeRequestMarker(prString& variableText);

}  // namespace weblib
