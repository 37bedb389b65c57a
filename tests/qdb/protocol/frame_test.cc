// frame_test.cc: the frame decoder on whole, split, bad and oversized input.
#include "qdb/protocol/Frame.h"

#include <gtest/gtest.h>

#include <string>

namespace qdb::wire {
namespace {

// Drives the frame decoder with hand-built and encoded bytes and checks its result, its error
// state and its memory use. A frame is a four-byte length followed by a serialized envelope; Login
// and EncodeFrame make valid ones, and Prefix makes bare lengths for broken or unfinished ones.
// The tests feed bytes, then call Next until it reports a frame, a need for more or an error.
// After an error the decoder has to be discarded, as later input does not revive it.
Envelope Login(const std::string& user) {
  Envelope e;
  e.set_sequence(3);
  e.mutable_login()->set_user(user);
  return e;
}

// Writes the length with the highest byte first, the cast keeping the low eight bits of each
// shift: 10 becomes 0, 0, 0, 10.
std::string Prefix(std::uint32_t n) {
  std::string p;
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<char>(n >> shift));
  return p;
}

TEST(FrameDecoder, WholeFramesComeOutHoweverTheBytesArrive) {
  std::string two = EncodeFrame(Login("alice")) + EncodeFrame(Login(std::string(70000, 'b')));
  // One chunk holds both frames, single bytes and threes split the four-byte length, and 4096
  // splits the long body. The inner loop is needed because one feed can complete more than one
  // frame.
  for (std::size_t chunk : {two.size(), std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    FrameDecoder d;
    std::vector<std::string> users;
    for (std::size_t at = 0; at < two.size(); at += chunk) {
      d.Feed(std::string_view(two).substr(at, chunk));
      Envelope e;
      while (d.Next(&e) == FrameDecoder::Result::kFrame) users.push_back(e.login().user());
    }
    ASSERT_EQ(2u, users.size()) << chunk;
    EXPECT_EQ("alice", users[0]);
    EXPECT_EQ(70000u, users[1].size());
    Envelope e;
    EXPECT_EQ(FrameDecoder::Result::kNeedMore, d.Next(&e));
  }
}

TEST(FrameDecoder, BadInputFailsForGood) {
  const struct {
    const char* name;
    std::string bytes;
    FrameDecoder::Result result;
  } kCases[] = {
      {"too short for a length", std::string("\0\0", 2), FrameDecoder::Result::kNeedMore},
      {"body still missing", Prefix(10) + "abc", FrameDecoder::Result::kNeedMore},
      {"past the cap", Prefix(kMaxFrameBytes + 1), FrameDecoder::Result::kError},
      {"largest length", Prefix(0xffffffffu), FrameDecoder::Result::kError},
      {"not a message", Prefix(3) + "\xff\xff\xff", FrameDecoder::Result::kError},
      {"empty body is an empty envelope", Prefix(0), FrameDecoder::Result::kFrame},
  };
  for (const auto& c : kCases) {
    FrameDecoder d;
    d.Feed(c.bytes);
    Envelope e;
    EXPECT_EQ(c.result, d.Next(&e)) << c.name;
    if (c.result == FrameDecoder::Result::kError) {
      EXPECT_FALSE(d.error().empty()) << c.name;
      // A valid frame after the failure must not be decoded: once framing is lost, the start of
      // the next frame is unknown.
      d.Feed(EncodeFrame(Login("later")));
      EXPECT_EQ(FrameDecoder::Result::kError, d.Next(&e)) << c.name << ": stays failed";
    }
  }
}

TEST(FrameDecoder, ALowerLimitRefusesLongerFramesAlsoOneUnderWay) {
  constexpr std::uint32_t kLimit = 64u << 10;
  const struct {
    const char* name;
    std::string before;  // fed before the limit is lowered
    std::string after;   // fed after it
    FrameDecoder::Result result;
  } kCases[] = {
      {"at the limit", Prefix(kLimit), "", FrameDecoder::Result::kNeedMore},
      {"one past it", Prefix(kLimit + 1), "", FrameDecoder::Result::kError},
      {"claimed before the limit", Prefix(1u << 20) + "abc", "def", FrameDecoder::Result::kError},
      {"a small login", "", EncodeFrame(Login("alice")), FrameDecoder::Result::kFrame},
  };
  for (const auto& c : kCases) {
    FrameDecoder d;
    d.Feed(c.before);
    d.set_limit(kLimit);
    d.Feed(c.after);
    Envelope e;
    EXPECT_EQ(c.result, d.Next(&e)) << c.name;
    if (c.result == FrameDecoder::Result::kError) {
      EXPECT_NE(std::string::npos, d.error().find("65536")) << c.name << ": " << d.error();
      EXPECT_EQ(0u, d.capacity()) << c.name << ": a failed decoder keeps no bytes";
    }
  }
  FrameDecoder d;
  // A limit above the common maximum is cut down to it, so a caller can tighten the cap but not
  // widen it.
  d.set_limit(kMaxFrameBytes + 1);
  EXPECT_EQ(kMaxFrameBytes, d.limit()) << "never above the cap of both ends";
}

TEST(FrameDecoder, MemoryFollowsTheBytesThatArriveNotTheLengthClaimed) {
  const std::string chunk(64u << 10, 'x');
  const struct {
    const char* name;
    std::size_t chunks;  // of 64 KiB after a header claiming the largest frame
  } kCases[] = {{"header only", 0}, {"one chunk", 1}, {"a megabyte", 16}, {"four", 64}};
  for (const auto& c : kCases) {
    FrameDecoder d;
    d.Feed(Prefix(kMaxFrameBytes));
    // Starts at 4 for the length bytes already fed.
    std::size_t arrived = 4;
    for (std::size_t i = 0; i < c.chunks; ++i, arrived += chunk.size()) d.Feed(chunk);
    Envelope e;
    EXPECT_EQ(FrameDecoder::Result::kNeedMore, d.Next(&e)) << c.name;
    // The bound leaves room for a buffer that doubles as it grows, plus one chunk. With the header
    // alone it is 2 * 4 + 65536 = 65544 bytes, far from the size claimed.
    EXPECT_LE(d.capacity(), 2 * arrived + chunk.size()) << c.name;
  }

  // A large frame taken whole leaves no large buffer behind; a small one
  // keeps its buffer for the next.
  Envelope big;
  big.mutable_login()->set_user(std::string(3u << 20, 'u'));
  for (const Envelope& message : {big, Login("alice")}) {
    std::string frame = EncodeFrame(message);
    FrameDecoder d;
    for (std::size_t at = 0; at < frame.size(); at += chunk.size())
      d.Feed(std::string_view(frame).substr(at, chunk.size()));
    Envelope e;
    ASSERT_EQ(FrameDecoder::Result::kFrame, d.Next(&e));
    EXPECT_EQ(message.login().user(), e.login().user());
    EXPECT_LE(d.capacity(), kKeptBufferBytes);
    // For the small login this is the tighter bound, and for the 3 MiB one the kept size above is.
    EXPECT_LE(d.capacity(), 2 * frame.size()) << "capacity is reached by the bytes that came";
  }
}

TEST(FrameEncoder, RefusesWhatTheDecoderWouldRefuse) {
  Envelope big;
  // The body alone is one byte past the cap, before the envelope's own bytes are added.
  big.mutable_call_reply()->set_body(std::string(kMaxFrameBytes + 1, 'x'));
  // An empty string signals the refusal. It cannot be mistaken for a frame, since even an empty
  // envelope has its four length bytes.
  EXPECT_TRUE(EncodeFrame(big).empty());
}

}  // namespace
}  // namespace qdb::wire
