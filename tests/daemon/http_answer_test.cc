// Header texts: static documents, session pages (the Expires line) and the
// problem page.
#include <gtest/gtest.h>

#include "daemon/HttpAnswer.h"

namespace nimbald {
namespace {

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
  for (const auto& c : kCases) EXPECT_EQ(c.expected, c.built);
}

TEST(HttpAnswer, ProblemPageCarriesItsStatusAndExactLength) {
  std::string page = ProblemPage("404 Not Found", "Nimbal-4.1", kDate);
  std::string body(ProblemBody());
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
  ASSERT_EQ(25u, text.size()) << text;
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(' ', text[3]);
  EXPECT_EQ(':', text[13]);
}

}  // namespace
}  // namespace nimbald
