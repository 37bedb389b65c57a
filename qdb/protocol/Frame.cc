// Frame.cc: length-prefixed envelopes.
#include "qdb/protocol/Frame.h"

namespace qdb::wire {

std::string EncodeFrame(const Envelope& message) {
  // Serialized in place behind the length: a batch of records is copied once.
  std::size_t size = message.ByteSizeLong();
  if (size > kMaxFrameBytes) return std::string();
  std::uint32_t n = static_cast<std::uint32_t>(size);
  std::string frame(4 + size, '\0');
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  if (!message.SerializeToArray(frame.data() + 4, static_cast<int>(size))) return std::string();
  return frame;
}

void FrameDecoder::Feed(std::string_view bytes) {
  if (failed()) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (1u << 16)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes.data(), bytes.size());
}

FrameDecoder::Result FrameDecoder::Next(Envelope* out) {
  if (failed()) return Result::kError;
  std::size_t have = buffer_.size() - start_;
  if (have < 4) return Result::kNeedMore;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
  std::uint32_t n =
      (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  if (n > kMaxFrameBytes) {
    error_ = "frame of " + std::to_string(n) + " bytes exceeds the limit";
    return Result::kError;
  }
  if (have - 4 < n) return Result::kNeedMore;
  bool parsed = out->ParseFromArray(buffer_.data() + start_ + 4, static_cast<int>(n));
  start_ += 4 + n;
  if (!parsed) {
    error_ = "malformed message";
    return Result::kError;
  }
  return Result::kFrame;
}

}  // namespace qdb::wire
