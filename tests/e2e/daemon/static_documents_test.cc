// Static documents answered by nimbald itself: the cache, fresh "download"
// files, the 404 problem page and paths that try to leave the document root.
#include <gtest/gtest.h>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

// Starts a daemon of its own for each test, fetches URLs through it and checks the answers' status
// line, headers and body. The fixture puts a file outside the document root, so the path tests
// have a real target whose text would give an escape away. Other tests rewrite files under htdocs
// while the daemon runs: a cached document must keep its first answer, while one under /download
// must show the new bytes.
const char kProblemBody[] =
    "<HTML><HEAD><TITLE>Nimbal Problem</TITLE></HEAD><BODY><P></P><P><FONT SIZE='+2'>A problem has "
    "occurred.</FONT></P><P>There was a problem processing your last request.  <B>Reload this "
    "page.</B></P><P>If "
    "you see this page again after reloading a few times, contact your "
    "administrator.</P></BODY></HTML>";

class StaticDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lies beside htdocs, so "/../secret.htm" would reach it if ".." were followed from the root.
    site_.Dir().Write("secret.htm", "<html>outside the root</html>\n");
    ASSERT_TRUE(site_.Start());
  }
  DaemonSite site_;
};

TEST_F(StaticDocuments, CachedDocumentsAreServedByFileNameWithCacheHeaders) {
  const char* kUrls[] = {"/index.htm", "/any/dir/index.htm", "/sub/page.htm"};
  for (const char* url : kUrls) {
    Answer a = SplitAnswer(site_.Get(url));
    EXPECT_EQ("HTTP/1.0 200 OK", a.statusLine) << url;
    EXPECT_EQ("text/html", HeaderValue(a, "Content-type")) << url;
    EXPECT_EQ(std::to_string(a.body.size()), HeaderValue(a, "Content-length")) << url;
    EXPECT_EQ("max-stale", HeaderValue(a, "Cache-control")) << url;
    EXPECT_EQ("Thu, 01 Dec 1994 16:01:00 GMT", HeaderValue(a, "Last-modified")) << url;
    EXPECT_EQ("Nimbal-4.1", HeaderValue(a, "Server")) << url;
    EXPECT_EQ(std::string::npos, a.header.find('\r')) << "header lines end with a bare line feed";
  }
  // A 200 does not tell which document was found; the body shows that index.htm was picked by its
  // name, whatever directories the URL puts before it.
  EXPECT_EQ("<html>index</html>\n", SplitAnswer(site_.Get("/any/dir/index.htm")).body);
}

TEST_F(StaticDocuments, CachedDocumentKeepsItsFirstBytesWhileDownloadsAreReadFresh) {
  std::string first = site_.Get("/index.htm");
  ASSERT_TRUE(site_.Dir().Write("htdocs/index.htm", "<html>changed</html>\n"));
  // Comparing whole answers covers the header too, as one built anew could carry a later Date.
  EXPECT_EQ(first, site_.Get("/index.htm")) << "the same bytes, Date included";

  ASSERT_TRUE(site_.Dir().Write("htdocs/later/late.htm", "<html>added after the start</html>\n"));
  Answer late = SplitAnswer(site_.Get("/later/late.htm"));
  EXPECT_EQ("HTTP/1.0 200 OK", late.statusLine) << "read on first request, then cached";
  EXPECT_EQ("<html>added after the start</html>\n", late.body);
  EXPECT_EQ("max-stale", HeaderValue(late, "Cache-control"));

  Answer before = SplitAnswer(site_.Get("/download/report.pdf"));
  EXPECT_EQ("HTTP/1.0 200 OK", before.statusLine);
  EXPECT_EQ("application/pdf", HeaderValue(before, "Content-type"));
  EXPECT_EQ("Thu, 01 Dec 1994 16:00:00 GMT", HeaderValue(before, "Expires"));
  EXPECT_EQ("", HeaderValue(before, "Cache-control"));
  EXPECT_EQ("%PDF-first\n", before.body);
  // The new text is longer, 20 bytes against 11, so a length remembered from the first read would
  // cut it short.
  ASSERT_TRUE(site_.Dir().Write("htdocs/download/report.pdf", "%PDF-second, longer\n"));
  Answer after = SplitAnswer(site_.Get("/download/report.pdf"));
  EXPECT_EQ("%PDF-second, longer\n", after.body);
  EXPECT_EQ(std::to_string(after.body.size()), HeaderValue(after, "Content-length"));
}

TEST_F(StaticDocuments, MissingDocumentGetsTheExactProblemPage) {
  std::string answer = site_.Get("/missing.htm");
  Answer a = SplitAnswer(answer);
  std::string date = HeaderValue(a, "Date");
  // asctime text without its line feed has 24 characters, as in "Thu Dec  1 16:01:00 1994".
  ASSERT_EQ(24u, date.size()) << "asctime text: " << date;
  // The date cannot be known beforehand, so it is taken from the answer itself; everything else
  // must match byte for byte. sizeof counts the closing NUL, hence the - 1.
  std::string expected =
      "HTTP/1.0 404 Not Found\nDate: " + date +
      "\nServer: Nimbal-4.1\nContent-length: " + std::to_string(sizeof kProblemBody - 1) +
      "\nContent-type: text/html\n\n" + kProblemBody;
  EXPECT_EQ(expected, answer);
}

TEST_F(StaticDocuments, PathsThatAreNotDocumentsUnderTheRootGet404) {
  const char* kUrls[] = {
      "/README",                // no extension
      "/notes.xyz",             // extension without a media type
      "/../secret.htm",         // up and out
      "/sub/../../secret.htm",  // up and out from below
      "//secret.htm",           // absolute after the first "/"
      "/htdocs/../secret.htm",  // through the root's own name
      "/sub\\..\\..\\secret.htm",
      "/download/../../secret.htm",
      "/download//etc/passwd.htm",
  };
  for (const char* url : kUrls) {
    Answer a = SplitAnswer(site_.Get(url));
    EXPECT_EQ("HTTP/1.0 404 Not Found", a.statusLine) << url;
    // The status alone would miss a 404 whose body still carried the file.
    EXPECT_EQ(std::string::npos, a.body.find("outside the root")) << url;
  }
}

TEST_F(StaticDocuments, SymbolicLinkOutOfTheRootIsNotFollowed) {
  // The URL has no ".." and a served extension, so a check of its text would let it pass; only
  // looking at where the link leads can refuse it.
  ASSERT_TRUE(site_.Dir().Link("htdocs/escape.htm", site_.Dir().File("secret.htm")));
  Answer a = SplitAnswer(site_.Get("/escape.htm"));
  EXPECT_EQ("HTTP/1.0 404 Not Found", a.statusLine);
}

}  // namespace
}  // namespace nimbal::e2e
