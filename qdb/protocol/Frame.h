// Frame.h: the framing of qdbd messages.
//
// A frame is a 4-byte big-endian length followed by that many bytes of one
// serialized wire::Envelope. Frames larger than kMaxFrameBytes are refused by
// both sides, so a peer can never make the other allocate without bound.
// FrameDecoder takes bytes as they arrive and hands out whole envelopes.
// Invariants:
//  (1) after an error the decoder stays failed; the connection is dropped.
//  (2) buffered bytes never exceed 4 + kMaxFrameBytes plus one Feed's worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qdb/protocol/qdb.pb.h"

namespace qdb::wire {

constexpr std::uint32_t kMaxFrameBytes = 8u << 20;

// The frame for `message`; empty when it would exceed kMaxFrameBytes.
std::string EncodeFrame(const Envelope& message);

class FrameDecoder {
 public:
  enum class Result { kNeedMore, kFrame, kError };

  void Feed(std::string_view bytes);
  // kFrame fills *out with the next whole envelope; kError sets error().
  Result Next(Envelope* out);
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::string error_;
};

}  // namespace qdb::wire
