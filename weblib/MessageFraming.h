// MessageFraming.h: the rule that decides when a received message is whole.
//
// One rule serves every reader in both programs: the daemon's reader threads
// (browser requests), the daemon's session connections (registration and
// response frames) and the session process (request frames). It looks only
// at the bytes received so far, so a reader calls it after every piece.
//
// Kinds of message, tried in this order:
//  (1) a session frame: the first word is exactly "RESPONSE" or "REGISTER";
//      whole when it ends with "QXMSGDONE", or when "QXMSGSHUTDOWN" lies in
//      its last 20 bytes.
//  (2) a request frame: "NMREQUEST" occurs anywhere, in any letter case.
//  (3) an HTTP request: whole once the header (ended by CR LF CR LF, or
//      LF LF) has arrived, and for a POST with a Content-Length once the body
//      has; bytes beyond the body are not part of the message.
// Invariants:
//  (a) no position is ever computed below 0 or past the received bytes.
//  (b) a message is never reported whole when it exceeds the caller's cap.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A complete session frame taken apart. The page ends at the frame's own
// trailing marker, so a page that contains "QXMSG" somewhere is kept whole.
enum class SessionFrameKind { None, Register, Response };
struct SessionFrame {
  SessionFrameKind kind = SessionFrameKind::None;
  std::uint64_t userNumber = 0;  // 0 when the number is missing or malformed
  bool shutdown = false;         // ended by "QXMSGSHUTDOWN"
  std::string_view page;         // Response only: between the first line and the marker
};
// Kind None when `frame` is not a whole "REGISTER n" or "RESPONSE n" frame.
// The views point into `frame`.
SessionFrame ParseSessionFrame(std::string_view frame);

// Rewrites every "nmrequest" (any letter case) inside a variable text with its
// second letter percent-encoded, so that only a request frame's own trailing
// marker can end it. The query parser decodes the escape back. Returns how
// many were rewritten.
std::size_t EscapeRequestMarker(prString& variableText);

}  // namespace weblib
