// Tests of the completeness rule and of session frames.
#include "weblib/MessageFraming.h"

#include <gtest/gtest.h>

#include <string>

#include "prim/prString.h"
#include "weblib/AsciiText.h"

namespace {

using weblib::CheckMessage;
using weblib::FrameState;

const char* Name(FrameState s) {
  switch (s) {
    case FrameState::Complete:
      return "Complete";
    case FrameState::NeedMore:
      return "NeedMore";
    case FrameState::TooLarge:
      return "TooLarge";
    case FrameState::Bad:
      return "Bad";
  }
  return "?";
}

TEST(WeblibCheckMessage, FollowsTheCompletenessRule) {
  const std::string post5 = "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
  const struct {
    const char* label;
    std::string message;
    FrameState state;
    std::size_t length;  // for Complete
  } kCases[] = {
      {"empty", "", FrameState::NeedMore, 0},
      {"registration", "REGISTER 42\nQXMSGDONE", FrameState::Complete, 21},
      {"registration cut short", "REGISTER 42\nQXMSGDON", FrameState::NeedMore, 0},
      {"response", "RESPONSE 7\nContent-type: text/html\n\nhi\nQXMSGDONE", FrameState::Complete,
       48},
      {"last response", "RESPONSE 7\npage\nQXMSGSHUTDOWN", FrameState::Complete, 29},
      {"shutdown marker in the last 20 bytes", "RESPONSE 7\npage\nQXMSGSHUTDOWN\r\n",
       FrameState::Complete, 31},
      {"done marker not at the end", "RESPONSE 7\nQXMSGDONE and more", FrameState::NeedMore, 0},
      {"marker case matters in frames", "RESPONSE 7\nqxmsgdone", FrameState::NeedMore, 0},
      {"short frame word", "RESPONSE", FrameState::NeedMore, 0},
      {"first word must be exact", "RESPONSES 1\nQXMSGDONE", FrameState::NeedMore, 0},
      {"request frame", "a=1&b=2&NMREQUEST", FrameState::Complete, 17},
      {"request frame any case", "a=1&nmrequest", FrameState::Complete, 13},
      {"GET ended by CR LF CR LF", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", FrameState::Complete, 27},
      {"GET ended by LF LF", "GET / HTTP/1.0\nHost: x\n\n", FrameState::Complete, 24},
      {"GET header unfinished", "GET / HTTP/1.0\r\nHost: x\r\n", FrameState::NeedMore, 0},
      {"POST body whole", post5 + "abcde", FrameState::Complete, post5.size() + 5},
      {"POST body cut to its length", post5 + "abcdefg", FrameState::Complete, post5.size() + 5},
      {"POST body short", post5 + "abc", FrameState::NeedMore, 0},
      {"POST without Content-Length", "POST / HTTP/1.0\r\n\r\nxyz", FrameState::Complete, 22},
      {"POST lower case", "post / HTTP/1.0\r\ncontent-length:2\r\n\r\nab", FrameState::Complete,
       39},
      {"POST LF LF", "POST / HTTP/1.0\ncontent-length: 2\n\nab", FrameState::Complete, 37},
      {"Content-Length zero", "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", FrameState::Complete,
       38},
      {"negative Content-Length", "POST / HTTP/1.0\r\nContent-Length: -5\r\n\r\n", FrameState::Bad,
       0},
      {"garbage Content-Length", "POST / HTTP/1.0\r\nContent-Length: abc\r\n\r\n", FrameState::Bad,
       0},
      {"digits then garbage", "POST / HTTP/1.0\r\nContent-Length: 12x\r\n\r\n", FrameState::Bad, 0},
      {"huge Content-Length", "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       FrameState::TooLarge, 0},
      {"Content-Length over the cap", "POST / HTTP/1.0\r\nContent-Length: 51200\r\n\r\n",
       FrameState::TooLarge, 0},
      {"Content-Length only in the body is not read", "POST / HTTP/1.0\r\n\r\nContent-Length: 900",
       FrameState::Complete, 38},
  };
  for (const auto& c : kCases) {
    weblib::FrameResult r = CheckMessage(c.message, weblib::kBrowserRequestCap);
    EXPECT_STREQ(Name(c.state), Name(r.state)) << c.label;
    if (c.state == FrameState::Complete) {
      EXPECT_EQ(c.length, r.length) << c.label;
    }
  }
}

TEST(WeblibCheckMessage, CapsTheMessageSize) {
  const struct {
    const char* label;
    std::string message;
    std::size_t cap;
    FrameState state;
  } kCases[] = {
      {"header never ends and fills the buffer", "GET /" + std::string(95, 'a'), 100,
       FrameState::TooLarge},
      {"just under the cap", "GET /" + std::string(90, 'a'), 100, FrameState::NeedMore},
      {"frame over the cap", "RESPONSE 1\n" + std::string(200, 'x') + "\nQXMSGDONE", 100,
       FrameState::TooLarge},
      {"complete frame within the cap", "REGISTER 1\nQXMSGDONE", 100, FrameState::Complete},
      {"body would pass the cap", "POST / HTTP/1.0\r\nContent-Length: 80\r\n\r\n", 100,
       FrameState::TooLarge},
      {"complete POST with extra bytes over the cap",
       "POST / HTTP/1.0\r\nContent-Length: 1\r\n\r\nx" + std::string(100, 'y'), 100,
       FrameState::Complete},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(Name(c.state), Name(CheckMessage(c.message, c.cap).state)) << c.label;
  }
}

TEST(WeblibParseSessionFrame, TakesFramesApartAtTheirTrailingMarker) {
  const struct {
    const char* frame;
    weblib::SessionFrameKind kind;
    std::uint64_t number;
    bool shutdown;
    const char* page;
  } kCases[] = {
      {"REGISTER 42\nQXMSGDONE", weblib::SessionFrameKind::Register, 42, false, ""},
      {"RESPONSE 4611686018427387904\nContent-type: text/html\n\nbody\nQXMSGDONE",
       weblib::SessionFrameKind::Response, 4611686018427387904ull, false,
       "Content-type: text/html\n\nbody"},
      {"RESPONSE 9\nsays qxmsg and QXMSGDONE inside\nQXMSGSHUTDOWN",
       weblib::SessionFrameKind::Response, 9, true, "says qxmsg and QXMSGDONE inside"},
      {"RESPONSE x\npage\nQXMSGDONE", weblib::SessionFrameKind::Response, 0, false, "page"},
      {"RESPONSE 1\npage", weblib::SessionFrameKind::None, 0, false, ""},
      {"HELLO 1\nQXMSGDONE", weblib::SessionFrameKind::None, 0, false, ""},
  };
  for (const auto& c : kCases) {
    weblib::SessionFrame f = weblib::ParseSessionFrame(c.frame);
    EXPECT_EQ(c.kind, f.kind) << c.frame;
    EXPECT_EQ(c.number, f.userNumber) << c.frame;
    EXPECT_EQ(c.shutdown, f.shutdown) << c.frame;
    EXPECT_EQ(std::string(c.page), std::string(f.page)) << c.frame;
  }
}

TEST(WeblibFoldFind, FindsTheFirstCaseBlindOccurrence) {
  const auto npos = std::string_view::npos;
  const struct {
    std::string text;
    const char* pattern;
    std::size_t from;
    std::size_t expected;
  } kCases[] = {
      {"a=1&NMREQUEST", "nmrequest", 0, 4},
      {"a=1&nMrEqUeSt", "nmrequest", 0, 4},
      {"nmrequest", "nmrequest", 0, 0},
      {"nmrequest", "nmrequest", 1, npos},
      {"NNnmrequestx", "nmrequest", 0, 2},
      {"nmrequesnmrequest", "nmrequest", 0, 8},
      {"NMREQUESnmrequest", "nmrequest", 0, 8},
      {"xnmrequest nmrequest", "nmrequest", 2, 11},
      {"nmreques", "nmrequest", 0, npos},
      {"", "nmrequest", 0, npos},
      {"abc", "", 1, 1},
      {"abc", "", 4, npos},
      {"Content-Length: 5", "content-length", 0, 0},
      {"x-content-lengtH", "content-length", 0, 2},
      {"1+1=2", "=2", 0, 3},  // a first byte that is no letter
      {std::string("a\0b\0nmrequest", 13), "nmrequest", 0, 4},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, weblib::FoldFind(c.text, c.pattern, c.from))
        << c.text << " / " << c.pattern;
  }
}

TEST(WeblibEscapeRequestMarker, LeavesOnlyTheFramesOwnMarker) {
  prString text("a=nmrequest&NmReQuEsT=1&");
  EXPECT_EQ(2u, weblib::EscapeRequestMarker(text));
  EXPECT_STREQ("a=n%6Drequest&N%6DReQuEsT=1&", text);
  prString frame = text + "NMREQUEST";
  weblib::FrameResult r = CheckMessage(std::string_view(frame, frame.GetSize() - 1));
  EXPECT_EQ(FrameState::NeedMore, r.state);
}

}  // namespace
