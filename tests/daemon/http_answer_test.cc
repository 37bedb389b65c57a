// Header texts: static documents, session pages (the Expires line) and the
// problem page.
#include <gtest/gtest.h>

#include "daemon/HttpAnswer.h"

namespace nimbald {
namespace {

// Compares the texts that start the daemon's answers with literal strings, so a changed byte or
// header order shows at once. PageHeader and DocumentHeader build the opening of an answer, and
// ProblemPage builds a whole answer around ProblemBody. TakeSessionStatus reads a status line off
// the front of a page, and its result goes back into PageHeader as the fourth argument. The date
// below brings its own line feed, which is why "Server:" or "Expires:" can follow it directly.
constexpr const char* kDate = "Fri Dec  4 09:05:06 1998\n";

TEST(HttpAnswer, HeadersEndWithBareLineFeeds) {
  const struct {
    std::string built;
    std::string expected;
  } kCases[] = {
      {PageHeader(false, "Nimbal-4.1", kDate),
       "HTTP/1.0 200 OK\nDate: Fri Dec  4 09:05:06 1998\nServer: Nimbal-4.1\n"},
      {PageHeader(true, "Site", kDate),
       "HTTP/1.0 200 OK\nDate: Fri Dec  4 09:05:06 1998\nExpires: Thu, 01 Dec 1994 16:00:00 "
       "GMT\nServer: Site\n"},
      {DocumentHeader("text/html", 42, true, "Nimbal-4.1", kDate),
       "HTTP/1.0 200 OK\nDate: Fri Dec  4 09:05:06 1998\nServer: Nimbal-4.1\nContent-type: "
       "text/html\n"
       "Content-length: 42\nCache-control: max-stale\nLast-modified: Thu, 01 Dec 1994 16:01:00 "
       "GMT\n\n"},
      {DocumentHeader("application/pdf", 0, false, "Nimbal-4.1", kDate),
       "HTTP/1.0 200 OK\nDate: Fri Dec  4 09:05:06 1998\nServer: Nimbal-4.1\nContent-type: "
       "application/pdf\n"
       "Content-length: 0\nExpires: Thu, 01 Dec 1994 16:00:00 GMT\n\n"},
  };
  // The header texts are built while the table is initialised. PageHeader's text stops without an
  // empty line because the session page continues the header with its own "Content-type";
  // DocumentHeader's text ends with the empty line itself.
  for (const auto& c : kCases) EXPECT_EQ(c.expected, c.built);
}

TEST(HttpAnswer, ASessionPageMayBringItsOwnStatusLine) {
  const struct {
    const char* page;
    const char* status;
    const char* rest;
  } kCases[] = {
      {"HTTP/1.0 500 Internal Server Error\nContent-type: text/html\n\nx",
       "500 Internal Server Error", "Content-type: text/html\n\nx"},
      {"HTTP/1.0 404 Not Found\n", "404 Not Found", ""},
      {"Content-type: text/plain\n\nHTTP/1.0 500 Oops\n", "200 OK",
       "Content-type: text/plain\n\nHTTP/1.0 500 Oops\n"},
      {"HTTP/1.0 100 Continue\nx", "200 OK", "HTTP/1.0 100 Continue\nx"},
      {"HTTP/1.0 600 Big\nx", "200 OK", "HTTP/1.0 600 Big\nx"},
      {"HTTP/1.0 50x Bad\nx", "200 OK", "HTTP/1.0 50x Bad\nx"},
      {"HTTP/1.0 500 \x01"
       "Bad\nx",
       "200 OK",
       "HTTP/1.0 500 \x01"
       "Bad\nx"},
      {"HTTP/1.0 500 Bad\rSet-Cookie: a\nx", "200 OK", "HTTP/1.0 500 Bad\rSet-Cookie: a\nx"},
      {"HTTP/1.0 500\nx", "200 OK", "HTTP/1.0 500\nx"},
      {"HTTP/1.0 500 No line end", "200 OK", "HTTP/1.0 500 No line end"},
  };
  for (const auto& c : kCases) {
    // A fresh view for each case, since TakeSessionStatus moves it past the status line it
    // accepts. When it refuses the line it answers "200 OK" and leaves the view as it was, so the
    // whole page is still sent on.
    std::string_view page = c.page;
    EXPECT_EQ(TakeSessionStatus(page), c.status) << c.page;
    EXPECT_EQ(page, c.rest) << c.page;
  }
  EXPECT_EQ(PageHeader(false, "S", kDate, "500 Internal Server Error"),
            "HTTP/1.0 500 Internal Server Error\nDate: Fri Dec  4 09:05:06 1998\nServer: S\n");
}

TEST(HttpAnswer, ProblemPageCarriesItsStatusAndExactLength) {
  std::string page = ProblemPage("404 Not Found", "Nimbal-4.1", kDate);
  std::string body(ProblemBody());
  // The size is pinned as a number because the expected header below spells out "Content-length:
  // 300".
  EXPECT_EQ(300u, body.size());
  EXPECT_EQ(
      "HTTP/1.0 404 Not Found\nDate: Fri Dec  4 09:05:06 1998\nServer: Nimbal-4.1\nContent-length: "
      "300\n"
      "Content-type: text/html\n\n" +
          body,
      page);
  EXPECT_EQ(0u, ProblemPage("413 Request Entity Too Large", "x", kDate)
                    .find("HTTP/1.0 413 Request Entity Too Large\n"));
}

TEST(HttpAnswer, AscTimeIsTheCLibraryForm) {
  std::string text = AscTime(0);
  // "Thu Jan  1 00:00:00 1970" is 24 characters, and the line feed makes 25. Only places that are
  // the same for every date are checked: the space after the weekday at 3 and the colon after the
  // hour at 13.
  ASSERT_EQ(25u, text.size()) << text;
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(' ', text[3]);
  EXPECT_EQ(':', text[13]);
}

}  // namespace
}  // namespace nimbald
