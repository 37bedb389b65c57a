// Frame.cc: length-prefixed envelopes.
#include "qdb/protocol/Frame.h"

#include <algorithm>

namespace qdb::wire {
namespace {

std::uint32_t LengthAt(const char* bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

}  // namespace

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

void FrameDecoder::set_limit(std::uint32_t max_bytes) {
  limit_ = std::min(max_bytes, kMaxFrameBytes);
}

void FrameDecoder::Feed(std::string_view bytes) {
  if (failed()) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (1u << 16)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  std::size_t need = buffer_.size() + bytes.size();
  if (need > buffer_.capacity()) {
    std::size_t want = std::max(need, 2 * buffer_.capacity());
    // Doubling past the end of the frame under way would hold memory that no
    // byte has arrived for. (A vector, not a string: a string's reserve
    // doubles anyway.)
    std::size_t end = FrameEnd();
    if (end >= need) want = std::min(want, end);
    buffer_.reserve(want);
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::size_t FrameDecoder::FrameEnd() const {
  if (buffer_.size() - start_ < 4) return 0;
  std::uint32_t n = LengthAt(buffer_.data() + start_);
  return n > limit_ ? 0 : start_ + 4 + n;
}

FrameDecoder::Result FrameDecoder::Next(Envelope* out) {
  if (failed()) return Result::kError;
  std::size_t have = buffer_.size() - start_;
  if (have < 4) return Result::kNeedMore;
  std::uint32_t n = LengthAt(buffer_.data() + start_);
  if (n > limit_) {
    error_ =
        "frame of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(limit_);
    // Nothing more is read from a failed decoder: its bytes can go.
    std::vector<char>().swap(buffer_);
    start_ = 0;
    return Result::kError;
  }
  if (have - 4 < n) return Result::kNeedMore;
  bool parsed = out->ParseFromArray(buffer_.data() + start_ + 4, static_cast<int>(n));
  start_ += 4 + n;
  if (start_ == buffer_.size()) {
    // The frame was copied into *out; a large buffer is not kept for a
    // connection that may now stay quiet for half an hour.
    if (buffer_.capacity() > kKeptBufferBytes)
      std::vector<char>().swap(buffer_);
    else
      buffer_.clear();
    start_ = 0;
  }
  if (!parsed) {
    error_ = "malformed message";
    return Result::kError;
  }
  return Result::kFrame;
}

}  // namespace qdb::wire
