// Frame.h: the framing of qdbd messages.
//
// A frame is a 4-byte big-endian length followed by that many bytes of one
// serialized wire::Envelope. Frames larger than kMaxFrameBytes are refused by
// both sides, so a peer can never make the other allocate without bound; a
// decoder may be given a lower limit (the server's, before a login).
// FrameDecoder takes bytes as they arrive and hands out whole envelopes.
// Invariants:
//  (1) after an error the decoder stays failed; the connection is dropped.
//  (2) the buffer grows only with bytes that have arrived, never with the
//      length a frame claims: it holds at most the frame under way (at most
//      4 + limit bytes, since a longer claim fails at once) plus one Feed's
//      worth, in at most twice that capacity.
//  (3) once a frame larger than kKeptBufferBytes has been taken and nothing
//      is left over, the buffer's memory is given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/protocol/qdb.pb.h"

namespace qdb::wire {

constexpr std::uint32_t kMaxFrameBytes = 8u << 20;
// What an idle decoder keeps of its buffer for the next frame.
constexpr std::size_t kKeptBufferBytes = 64u << 10;

// The frame for `message`; empty when it would exceed kMaxFrameBytes.
std::string EncodeFrame(const Envelope& message);

class FrameDecoder {
 public:
  enum class Result { kNeedMore, kFrame, kError };

  // Frames whose length passes `max_bytes` (at most kMaxFrameBytes) are an
  // error from the next call of Next on, also one already under way.
  void set_limit(std::uint32_t max_bytes);
  std::uint32_t limit() const { return limit_; }

  void Feed(std::string_view bytes);
  // kFrame fills *out with the next whole envelope; kError sets error().
  Result Next(Envelope* out);
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }
  // Bytes of memory the buffer holds (for tests and figures).
  std::size_t capacity() const { return buffer_.capacity(); }

 private:
  // Where the frame under way ends in buffer_, once its length has arrived
  // and is within the limit; else 0.
  std::size_t FrameEnd() const;

  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::uint32_t limit_ = kMaxFrameBytes;
  std::string error_;
};

}  // namespace qdb::wire
