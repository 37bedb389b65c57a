// When a reader thread holds a whole browser request.
#include <gtest/gtest.h>

#include <string>

#include "daemon/BrowserRequest.h"
#include "daemon/BrowserRequestRule.h"

namespace nimbald {
namespace {

// Checks the rules that turn received bytes into a browser request: whether enough has arrived,
// how the first line splits into words, which first lines are served or refused, and what a
// BrowserRequest keeps. Tables of cases go through the calls, and a mismatch prints the text
// concerned. The input is plain strings, so no sockets or threads are needed.
TEST(BrowserRequestRule, DecidesCompletenessFromTheBytesSoFar) {
  // A declared body of 51200 bytes is TooLarge on the header alone, before any body arrives, and
  // so are 51200 bytes without a header end. The reader need not gather more in either case.
  const std::size_t kCap = 51200;
  // A complete length is the header with its blank line plus the declared body. For
  // "Content-Length: 5" that is 17 + 19 + 2 = 38 header bytes and 5 more, 43; surplus bytes are
  // not counted. Two equal length fields count as one, differing ones are Bad, and a number too
  // long for an integer is TooLarge.
  const struct {
    std::string text;
    RequestState state;
    // Compared only for Complete; the 0 in other rows is a filler.
    std::size_t length;
  } kCases[] = {
      {"", RequestState::NeedMore, 0},
      {"GET / HTTP/1.0\r\n", RequestState::NeedMore, 0},
      {"GET / HTTP/1.0\n\n", RequestState::NeedMore, 0},  // a bare LF LF does not end it here
      {"GET /a HTTP/1.0\r\n\r\n", RequestState::Complete, 19},
      {"GET /a HTTP/1.0\r\n\r\nextra", RequestState::Complete, 19},
      {"POST / HTTP/1.0\r\n\r\nbody", RequestState::Complete, 19},  // no length: the header only
      {"POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabc", RequestState::NeedMore, 0},
      {"POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcdefg", RequestState::Complete, 43},
      {"POST / HTTP/1.0\r\nContent-length: 2\r\n\r\nabcdefg", RequestState::Complete, 40},
      {"POST / HTTP/1.0\r\ncontent-length: 2\r\n\r\nabcdefg", RequestState::Complete, 40},
      {"POST / HTTP/1.0\r\nCONTENT-LENGTH:3\r\n\r\nabcdefg", RequestState::Complete, 40},
      {"post / HTTP/1.0\r\nContent-Length: 5\r\n\r\nab", RequestState::Complete,
       38},  // "POST" exact case
      // A field's value is never read as another field.
      {"POST / HTTP/1.0\r\nX-Note: Content-Length: 40000\r\nContent-Length: 2\r\n\r\nabc",
       RequestState::Complete, 71},
      {"POST / HTTP/1.0\r\nX-Note: Content-Length: 40000\r\n\r\nabc", RequestState::Complete, 50},
      {"POST / HTTP/1.0\r\nX-Content-Length: 5\r\n\r\nab", RequestState::Complete, 40},
      // Only the request line says whether there is a body.
      {"GET / HTTP/1.0\r\nX-Note: POST \r\nContent-Length: 5\r\n\r\n", RequestState::Complete, 52},
      {"POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", RequestState::Bad,
       0},
      {"POST / HTTP/1.0\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nabc",
       RequestState::Complete, 59},
      {"POST / HTTP/1.0\r\nContent-Length: 2x\r\n\r\nab", RequestState::Bad, 0},
      {"POST / HTTP/1.0\r\nContent-Length: +2\r\n\r\nab", RequestState::Bad, 0},
      {"POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", RequestState::TooLarge,
       0},
      {"POST / HTTP/1.0\r\nContent-Length: 51200\r\n\r\n", RequestState::TooLarge, 0},
      {"POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", RequestState::Bad, 0},
      {"POST / HTTP/1.0\r\nContent-Length:\r\n\r\n", RequestState::Bad, 0},
      {"POST / HTTP/1.0\r\nContent-Length : 2\r\n\r\nab", RequestState::Complete,
       39},  // a blank before the colon: no such field
      {std::string(kCap, 'a'), RequestState::TooLarge, 0},
  };
  for (const auto& c : kCases) {
    RequestCheck check = CheckBrowserRequest(c.text, kCap);
    // The casts make a mismatch print as numbers. The text is cut because one case is 51200
    // characters long.
    EXPECT_EQ(static_cast<int>(c.state), static_cast<int>(check.state)) << c.text.substr(0, 60);
    if (c.state == RequestState::Complete) {
      EXPECT_EQ(c.length, check.length) << c.text.substr(0, 60);
    }
  }
}

TEST(BrowserRequestRule, RequestLineSplitsAtBlanks) {
  // A run of blanks separates like a single one, the line may end in LF or CRLF, and a missing
  // word comes back empty, with no CR left in the method.
  const struct {
    const char* text;
    const char* method;
    const char* url;
  } kCases[] = {
      {"GET /a?b HTTP/1.0\r\n", "GET", "/a?b"},
      {"POST  /x HTTP/1.0\n", "POST", "/x"},
      {"GET\r\n", "GET", ""},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    RequestLine line = ParseRequestLine(c.text);
    EXPECT_EQ(c.method, line.method) << c.text;
    EXPECT_EQ(c.url, line.url) << c.text;
  }
}

TEST(BrowserRequestRule, RequestLinesTheDaemonCannotServeAreJudged) {
  // Form is judged apart from the method: a well-formed line with another method is
  // NotImplemented, while a malformed one is Bad even for GET. A missing version is accepted, but
  // a version that is present must be HTTP with numbers, and nothing may follow it.
  const struct {
    const char* text;
    RequestLineVerdict verdict;
  } kCases[] = {
      {"GET / HTTP/1.0\r\n\r\n", RequestLineVerdict::Served},
      {"GET /?a=1 HTTP/1.1\r\n\r\n", RequestLineVerdict::Served},
      {"POST /site1?x HTTP/1.0\r\n\r\n", RequestLineVerdict::Served},
      {"GET /index.htm\r\n\r\n", RequestLineVerdict::Served},  // no version: HTTP/0.9
      {"POST  /x  HTTP/1.0\r\n\r\n", RequestLineVerdict::Served},
      {"HEAD / HTTP/1.0\r\n\r\n", RequestLineVerdict::NotImplemented},
      {"DELETE /x HTTP/1.0\r\n\r\n", RequestLineVerdict::NotImplemented},
      {"OPTIONS /* HTTP/1.0\r\n\r\n", RequestLineVerdict::NotImplemented},
      {"get / HTTP/1.0\r\n\r\n", RequestLineVerdict::NotImplemented},  // methods have one case
      {"REGISTER 5\nQXMSGDONE\r\n\r\n", RequestLineVerdict::Bad},
      {"HELLO\r\n\r\n", RequestLineVerdict::Bad},
      {"\r\n\r\n", RequestLineVerdict::Bad},
      {"", RequestLineVerdict::Bad},
      {"GET http://example.org/ HTTP/1.0\r\n\r\n", RequestLineVerdict::Bad},
      {"GET / HTTP/1.0 extra\r\n\r\n", RequestLineVerdict::Bad},
      {"GET / FTP/1.0\r\n\r\n", RequestLineVerdict::Bad},
      {"GET / HTTP/x.y\r\n\r\n", RequestLineVerdict::Bad},
      {"GET /a\tb HTTP/1.0\r\n\r\n", RequestLineVerdict::Bad},
      {"G(T / HTTP/1.0\r\n\r\n", RequestLineVerdict::Bad},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(static_cast<int>(c.verdict), static_cast<int>(JudgeRequestLine(c.text))) << c.text;
  }
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
  EXPECT_STREQ("501 Not Implemented", VerdictStatus(RequestLineVerdict::NotImplemented));
  EXPECT_STREQ("400 Bad Request", VerdictStatus(RequestLineVerdict::Bad));
}

}  // namespace
}  // namespace nimbald

namespace nimbald {
namespace {

TEST(BrowserRequestValue, RequestLinesOfEveryShapeKeepTheirWords) {
  // A bare "/" becomes "/?" in both the URL and the dispatched text, so the root counts as a query
  // and not as a static document. The same .htm path is static for GET but not for POST.
  const struct {
    const char* text;
    const char* method;
    const char* url;
    bool isStatic;
    const char* dispatched;
  } kCases[] = {
      {"GET /a/b.htm HTTP/1.0\r\n\r\n", "GET", "/a/b.htm", true, "GET /a/b.htm HTTP/1.0\r\n\r\n"},
      {"GET / HTTP/1.0\r\n\r\n", "GET", "/?", false, "GET /? HTTP/1.0\r\n\r\n"},
      {"GET /?x=1 HTTP/1.0\r\n\r\n", "GET", "/?x=1", false, "GET /?x=1 HTTP/1.0\r\n\r\n"},
      {"POST /a.htm HTTP/1.0\r\n\r\n", "POST", "/a.htm", false, "POST /a.htm HTTP/1.0\r\n\r\n"},
      {"GET\r\n\r\n", "GET", "", false, "GET\r\n\r\n"},
      {"", "", "", false, ""},
  };
  for (const auto& c : kCases) {
    BrowserRequest request{std::string(c.text)};
    EXPECT_EQ(c.method, request.Method()) << c.text;
    EXPECT_EQ(c.url, request.Url()) << c.text;
    EXPECT_EQ(c.isStatic, request.IsStaticDocument()) << c.text;
    EXPECT_EQ(c.dispatched, request.Text()) << c.text;
    // Short texts may be stored inside the string object itself, so a view carried over unchanged
    // by the move would still point into the old object; these small cases exercise that.
    BrowserRequest moved = std::move(request);  // the words move with the text
    EXPECT_EQ(c.url, moved.Url()) << c.text;
  }
}

}  // namespace
}  // namespace nimbald
