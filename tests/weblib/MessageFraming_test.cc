// Tests of the completeness rule and of session frames.
#include "weblib/MessageFraming.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/AsciiText.h"
#include "prim/prString.h"

namespace {

using weblib::CheckMessage;
using weblib::FrameState;

// Gives the states as words, so that a failed EXPECT_STREQ shows "NeedMore" rather than a bare
// number. The switch has no default, which lets a compiler point out an enumerator added later;
// the final return is for a value outside the enumeration.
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

// A response frame of `body`, ended by `marker`.
std::string Response(const char* user, const std::string& body, const char* marker = "QXMSGDONE") {
  // The length in the head is taken from the body, so the two always agree. Response("9", "hi\n")
  // gives "RESPONSE 9 3\nhi\nQXMSGDONE". The user is given as decimal text, since stoull throws on
  // anything that does not start as a number.
  return weblib::ResponseHead(std::stoull(user), body.size()) + body + marker;
}

TEST(WeblibCheckMessage, FollowsTheCompletenessRule) {
  const std::string post5 = "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
  // This page is 28 bytes long, the length that the "response" case writes out by hand. Its frame
  // is then 14 bytes of head, 28 of page and 9 of marker, 51 in all. Changing the page means
  // changing both numbers.
  const std::string page = "Content-type: text/html\n\nhi\n";
  // A Complete length counts the bytes that belong to the first message, not the bytes received.
  // In "last response" it is 13 for the head, 5 for the page and 13 for the marker, so 31, and it
  // stays 31 when CR LF follows. Response frames end where their stated length says, which is why
  // a marker inside the body does not end them.
  const struct {
    const char* label;
    std::string message;
    FrameState state;
    std::size_t length;  // for Complete
  } kCases[] = {
      {"empty", "", FrameState::NeedMore, 0},
      {"registration", "REGISTER 42\nQXMSGDONE", FrameState::Complete, 21},
      {"registration cut short", "REGISTER 42\nQXMSGDON", FrameState::NeedMore, 0},
      {"response", "RESPONSE 7 28\n" + page + "QXMSGDONE", FrameState::Complete, 51},
      {"last response", "RESPONSE 7 5\npage\nQXMSGSHUTDOWN", FrameState::Complete, 31},
      {"a marker inside the body is page text", "RESPONSE 7 10\nQXMSGDONE\nQXMSGDONE",
       FrameState::Complete, 33},
      {"body not all there, though the bytes end in a marker", "RESPONSE 7 10\nQXMSGDONE",
       FrameState::NeedMore, 0},
      {"bytes after the marker are not part of the frame", "RESPONSE 7 5\npage\nQXMSGSHUTDOWN\r\n",
       FrameState::Complete, 31},
      {"marker still coming", "RESPONSE 7 5\npage\nQXMSGSHUT", FrameState::NeedMore, 0},
      {"response without a length", "RESPONSE 7\npage\nQXMSGDONE", FrameState::Bad, 0},
      {"no marker after the body", "RESPONSE 7 5\npage\nQXMSGDONX", FrameState::Bad, 0},
      {"marker case matters in frames", "RESPONSE 7 0\nqxmsgdone", FrameState::Bad, 0},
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
    // The zeros given for the other states only fill the table and are not compared.
    if (c.state == FrameState::Complete) {
      EXPECT_EQ(c.length, r.length) << c.label;
    }
  }
}

TEST(WeblibCheckMessage, CapsTheMessageSize) {
  // The cap is inclusive for a complete message but not for an unfinished one: a frame of 14 + 77
  // + 9 = 100 bytes passes, while 100 bytes of a header without an end are TooLarge. A stated
  // length counts before its body arrives: "RESPONSE 1 95" would need 14 + 95 + 9 = 118 bytes and
  // is refused on its head alone. Bytes after a complete message do not count, so the POST of 39
  // bytes passes with 100 more behind it.
  const struct {
    const char* label;
    std::string message;
    std::size_t cap;
    FrameState state;
  } kCases[] = {
      {"header never ends and fills the buffer", "GET /" + std::string(95, 'a'), 100,
       FrameState::TooLarge},
      {"just under the cap", "GET /" + std::string(90, 'a'), 100, FrameState::NeedMore},
      {"frame over the cap", Response("1", std::string(200, 'x')), 100, FrameState::TooLarge},
      {"frame announcing a body over the cap", "RESPONSE 1 95\n", 100, FrameState::TooLarge},
      {"frame that just fits", Response("1", std::string(77, 'x')), 100, FrameState::Complete},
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

TEST(WeblibParseSessionFrame, TakesWholeFramesApart) {
  // The parser wants exactly one whole frame: a missing marker or one byte too many gives None. So
  // does a number that does not fit 64 bits, where 18446744073709551615 is the last good value and
  // the next one is refused rather than wrapped to 0. A registration may not end in the shutdown
  // marker.
  const struct {
    std::string frame;
    weblib::SessionFrameKind kind;
    std::uint64_t number;
    bool shutdown;
    const char* page;
  } kCases[] = {
      {"REGISTER 42\nQXMSGDONE", weblib::SessionFrameKind::Register, 42, false, ""},
      {Response("4611686018427387904", "Content-type: text/html\n\nbody\n"),
       weblib::SessionFrameKind::Response, 4611686018427387904ull, false,
       "Content-type: text/html\n\nbody\n"},
      {Response("9", "says qxmsg and QXMSGDONE inside\n", "QXMSGSHUTDOWN"),
       weblib::SessionFrameKind::Response, 9, true, "says qxmsg and QXMSGDONE inside\n"},
      {"RESPONSE 18446744073709551615 0\nQXMSGDONE", weblib::SessionFrameKind::Response,
       18446744073709551615ull, false, ""},
      {"RESPONSE 18446744073709551616 0\nQXMSGDONE", weblib::SessionFrameKind::None, 0, false, ""},
      {"RESPONSE x 5\npage\nQXMSGDONE", weblib::SessionFrameKind::None, 0, false, ""},
      {"RESPONSE 1\npage\nQXMSGDONE", weblib::SessionFrameKind::None, 0, false, ""},
      {"RESPONSE 1 5\npage\n", weblib::SessionFrameKind::None, 0, false, ""},
      {Response("1", "page\n") + "x", weblib::SessionFrameKind::None, 0, false, ""},
      {"REGISTER 42\nQXMSGSHUTDOWN", weblib::SessionFrameKind::None, 0, false, ""},
      {"HELLO 1\nQXMSGDONE", weblib::SessionFrameKind::None, 0, false, ""},
  };
  for (const auto& c : kCases) {
    // The page of the result points into the frame text, so that text must outlive the result, as
    // the table entry does here.
    weblib::SessionFrame f = weblib::ParseSessionFrame(c.frame);
    EXPECT_EQ(c.kind, f.kind) << c.frame;
    EXPECT_EQ(c.number, f.userNumber) << c.frame;
    EXPECT_EQ(c.shutdown, f.shutdown) << c.frame;
    EXPECT_EQ(std::string(c.page), std::string(f.page)) << c.frame;
  }
}

// A session connection speaks nothing but frames: a byte that cannot belong
// to one is told at once, not after the connection has filled a buffer.
TEST(WeblibCheckSessionFrame, RefusesAnyOtherByteAtOnce) {
  // NeedMore is right only while some continuation could still make a frame. "REGISTER 1" may go
  // on, but 21 digits cannot, as the largest 64-bit number has 20. With those 20 digits a
  // registration takes 9 + 20 + 1 + 9 = 39 bytes, and kRegistrationCap must equal that. HTTP
  // requests and request frames, which CheckMessage accepts, are Bad here.
  const struct {
    const char* label;
    std::string received;
    FrameState state;
    std::size_t length;
  } kCases[] = {
      {"nothing yet", "", FrameState::NeedMore, 0},
      {"a frame word begun", "REG", FrameState::NeedMore, 0},
      {"a number begun", "REGISTER 1", FrameState::NeedMore, 0},
      {"the largest registration", "REGISTER 18446744073709551615\nQXMSGDONE", FrameState::Complete,
       weblib::kRegistrationCap},
      {"an HTTP request", "GET / HTTP/1.0\r\n\r\n", FrameState::Bad, 0},
      {"a request frame", "a=1&NMREQUEST", FrameState::Bad, 0},
      {"lower-case word", "register 1\nQXMSGDONE", FrameState::Bad, 0},
      {"a letter in the number", "REGISTER 1x", FrameState::Bad, 0},
      {"no number", "REGISTER \nQXMSGDONE", FrameState::Bad, 0},
      {"21 digits", "REGISTER 123456789012345678901", FrameState::Bad, 0},
      {"registration ended by the logout marker", "REGISTER 5\nQXMSGSHUTDOWN", FrameState::Bad, 0},
      {"registration with a length", "REGISTER 5 0\nQXMSGDONE", FrameState::Bad, 0},
      {"two blanks", "RESPONSE 5  3\n", FrameState::Bad, 0},
      {"blank after the length", "RESPONSE 5 3 \n", FrameState::Bad, 0},
      {"body complete, marker begun", "RESPONSE 5 3\nabcQXMSGSH", FrameState::NeedMore, 0},
      {"body complete, no marker", "RESPONSE 5 3\nabcQXMSGX", FrameState::Bad, 0},
      {"last response", "RESPONSE 5 3\nabcQXMSGSHUTDOWN", FrameState::Complete, 29},
      {"next frame begun behind", "RESPONSE 5 0\nQXMSGDONERESP", FrameState::Complete, 22},
  };
  for (const auto& c : kCases) {
    // Several frames may arrive in one read. "RESPONSE 5 0\n" and its marker take 13 + 9 = 22
    // bytes, so the "RESP" behind them is left for the next check.
    weblib::FrameResult r = weblib::CheckSessionFrame(c.received);
    EXPECT_STREQ(Name(c.state), Name(r.state)) << c.label;
    if (c.state == FrameState::Complete) {
      EXPECT_EQ(c.length, r.length) << c.label;
    }
  }
  // The text is 9 + 19 = 28 bytes, and the cap is 39 - 11 = 28. The digits could still go on, so
  // with more room this would be NeedMore; with the buffer full there is no place for the rest.
  EXPECT_EQ(FrameState::TooLarge,
            weblib::CheckSessionFrame("REGISTER 1234567890123456789", weblib::kRegistrationCap - 11)
                .state)
      << "an unfinished frame that fills the buffer";
}

// The attack the length prevents: page text that holds a marker, or the
// start of one, where a read ends. For every place of each marker in a page
// of more than one read, and reads of two sizes, the frame is whole with its
// last byte and never before, and its page comes back as it was.
TEST(WeblibCheckSessionFrame, AMarkerAtEveryOffsetOfAReadLeavesThePageWhole) {
  // The large pair puts a single read boundary near the end of the page: the frame has 17 + 16448
  // + 9 = 16474 bytes and the one early read ends at 16384. The small pair has 14 + 40 + 9 = 63
  // bytes and early reads at 7, 14 and so on up to 56, so boundaries also fall in the head and in
  // the closing marker.
  const struct {
    std::size_t piece;
    std::size_t pageSize;
  } kReads[] = {{16384, 16384 + 64}, {7, 40}};
  for (const auto& read : kReads) {
    // The third text is the part that both markers share, so a page can also hold a marker that is
    // begun and never finished.
    for (const char* marker : {"QXMSGDONE", "QXMSGSHUTDOWN", "QXMSG"}) {
      const std::string_view m(marker);
      std::string page(read.pageSize, 'p');
      const std::string head = weblib::ResponseHead(5, page.size());
      // One frame is reused for every offset: the marker is written over the page and taken out
      // again at the end of each round.
      std::string frame = head + page + "QXMSGDONE";
      // Every end of the marker from the first byte of the page to its last.
      for (std::size_t end = head.size() + m.size(); end <= head.size() + page.size(); ++end) {
        const std::size_t at = end - m.size();
        // Replaces as many bytes as it writes, so the frame keeps its size and the length in the
        // head stays true.
        frame.replace(at, m.size(), m);
        // The bound is strict, so the loop sees just the prefixes that lack at least one byte. The
        // whole frame is checked once, after the loop.
        for (std::size_t got = read.piece; got < frame.size(); got += read.piece) {
          const std::string_view prefix(frame.data(), got);
          ASSERT_EQ(FrameState::NeedMore, weblib::CheckSessionFrame(prefix).state)
              << marker << " ending at " << end << ", " << got << " bytes read";
          ASSERT_EQ(FrameState::NeedMore, weblib::CheckMessage(prefix).state)
              << marker << " ending at " << end << ", " << got << " bytes read";
        }
        const weblib::FrameResult whole = weblib::CheckSessionFrame(frame);
        ASSERT_EQ(FrameState::Complete, whole.state) << marker << " ending at " << end;
        ASSERT_EQ(frame.size(), whole.length) << marker << " ending at " << end;
        ASSERT_EQ(frame.size(), weblib::CheckMessage(frame).length) << marker << " at " << end;
        const weblib::SessionFrame parsed = weblib::ParseSessionFrame(frame);
        ASSERT_EQ(weblib::SessionFrameKind::Response, parsed.kind) << marker << " at " << end;
        // Compares addresses, not text: the page must be a view that starts right behind the head.
        // Together with the size check below this shows that the page is unchanged without
        // comparing its bytes.
        ASSERT_EQ(frame.data() + head.size(), parsed.page.data()) << marker << " at " << end;
        ASSERT_EQ(page.size(), parsed.page.size()) << marker << " at " << end;
        // Must hold even while the page contains QXMSGSHUTDOWN, since only the marker that closes
        // the frame may set it.
        ASSERT_FALSE(parsed.shutdown) << marker << " at " << end;
        // Puts the page letters back. Without this the next round would start with remains of the
        // marker one byte to the left.
        frame.replace(at, m.size(), std::string(m.size(), 'p'));
      }
    }
  }
}

TEST(WeblibResponseHead, GivesTheUserAndTheBodyLength) {
  // The head must be exact to the byte, since the checks above refuse a second blank or a blank
  // after the length. A body of no bytes still states its 0.
  EXPECT_EQ("RESPONSE 42 0\n", weblib::ResponseHead(42, 0));
  EXPECT_EQ("RESPONSE 18446744073709551615 123456\n",
            weblib::ResponseHead(18446744073709551615ull, 123456));
}

TEST(WeblibFoldFind, FindsTheFirstCaseBlindOccurrence) {
  const auto npos = std::string_view::npos;
  // Results count from the start of the text, not from `from`: searching "xnmrequest nmrequest"
  // from 2 gives 11. In "nmrequesnmrequest" the first try fails on its ninth letter, which is
  // itself the start of the match at 8, so a search must not skip it. An empty pattern is found at
  // `from` itself unless that lies past the end. Zero bytes are ordinary text, hence the string
  // built with an explicit length of 13.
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
    EXPECT_EQ(c.expected, platform::FoldFind(c.text, c.pattern, c.from))
        << c.text << " / " << c.pattern;
  }
}

TEST(WeblibEscapeRequestMarker, LeavesOnlyTheFramesOwnMarker) {
  prString text("a=nmrequest&NmReQuEsT=1&");
  // The return value counts the markers changed, whatever their case. One letter of each becomes
  // its percent code, so the marker is broken up as bytes but comes back when the text is decoded.
  EXPECT_EQ(2u, weblib::EscapeRequestMarker(text));
  EXPECT_STREQ("a=n%6Drequest&N%6DReQuEsT=1&", text);
  prString frame = text + "NMREQUEST";
  // Leaves off the last byte, so the frame's own marker is unfinished. Any marker left inside the
  // text would make this Complete; NeedMore shows there is none.
  weblib::FrameResult r = CheckMessage(std::string_view(frame, frame.GetSize() - 1));
  EXPECT_EQ(FrameState::NeedMore, r.state);
}

}  // namespace
