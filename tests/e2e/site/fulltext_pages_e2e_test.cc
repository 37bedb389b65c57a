// The full-text pages of the demo site through the whole chain: a record's
// full text with its table of contents, the jump into a section, the
// document type definition and entity files, and the neighbouring texts.
#include <string>

#include "tests/e2e/site/DemoRun.h"

namespace {

using demo_run::Between;
namespace e2e = nimbal::e2e;

class FullTextPages : public demo_run::DemoRun {
 protected:
  // The address of an HREF or SRC value as the page writes it, for a GET.
  static std::string Target(std::string value) {
    for (std::size_t at = value.find("&amp;"); at != std::string::npos; at = value.find("&amp;"))
      value.replace(at, 5, "&");
    return "/" + value;
  }
};

TEST_F(FullTextPages, AFullTextWithItsContentsSectionsDtdAndEntities) {
  std::string user = LoggedIn("TEXTS");
  std::string page =
      Page(user, "ftextrec.htm&qx.url.p=I%28TEXTS%29J%281%29&qx.record.source.p=_HOTLINK");
  ASSERT_NE(page.find("<h1>Full text</h1>"), std::string::npos) << page;
  std::string toc = Between(page, "<nav class=\"toc\"", "</nav>");
  for (const char* section : {"Winter", "Spring", "Visitors", "Storms"})
    EXPECT_NE(toc.find(std::string(">") + section + "</A>"), std::string::npos) << section << toc;
  // The entry of a section opens the document at it, in the frame beside.
  std::string storms = Between(toc, "", ">Storms</A>");
  storms = storms.substr(storms.rfind("<A HREF=\""));
  EXPECT_NE(storms.find("#s5\" TARGET=\"doc\""), std::string::npos) << storms;
  EXPECT_NE(
      storms.find("url=cmd&qx.record.source.p=_HOTLINK&qx.url.p=I(TEXTS)J(1)L(FT)M(text/html)"),
      std::string::npos)
      << storms;

  std::string src =
      Between(page, "<iframe class=\"document\" name=\"doc\" title=\"The full text\" src=\"", "\"");
  ASSERT_FALSE(src.empty()) << page;
  e2e::Answer doc = Get(Target(src));
  EXPECT_EQ(doc.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(e2e::HeaderValue(doc, "Content-type"), "text/html");
  // The body is the document and the line feed of the session's framing.
  EXPECT_EQ(e2e::HeaderValue(doc, "Content-length"), std::to_string(doc.body.size() - 1));
  EXPECT_NE(doc.body.find("<h1>The lighthouse keeper&#39;s year</h1>"), std::string::npos)
      << doc.body;
  EXPECT_NE(doc.body.find("<h3 id=\"s5\">Storms</h3>"), std::string::npos) << doc.body;
  std::string dtdLink = Between(doc.body, "<p class=\"doctype\">Document type: <a href=\"", "\"");
  ASSERT_FALSE(dtdLink.empty()) << doc.body;
  e2e::Answer dtd = Get(Target(dtdLink));
  EXPECT_EQ(dtd.statusLine, "HTTP/1.0 200 OK");
  EXPECT_NE(dtd.body.find("<!ELEMENT doc"), std::string::npos) << dtd.body;

  // The second text declares an entity file.
  std::string tides =
      Get("/?qx.usernumber.p=" + user + "&url=cmd&qx.url.p=I%28TEXTS%29J%282%29M%28text/html%29")
          .body;
  std::string entity = Between(tides, "<ul class=\"entities\"><li><a href=\"", "\"");
  ASSERT_FALSE(entity.empty()) << tides;
  EXPECT_NE(Get(Target(entity)).body.find("<!ENTITY dover"), std::string::npos);

  // A named document the database does not hold.
  e2e::Answer missing =
      Get("/?qx.usernumber.p=" + user + "&url=cmd&qx.url.p=I%28TEXTS%29W%28nosuch.dtd%29");
  EXPECT_EQ(missing.statusLine, "HTTP/1.0 500 Internal Server Error");
  EXPECT_NE(missing.body.find("found no database"), std::string::npos) << missing.body;

  // The next text, from the links below the contents.
  std::string next = Between(page, "<p class=\"neighbours\">", "</p>");
  EXPECT_NE(next.find("qx.nextform=toctext.htm"), std::string::npos) << next;
  EXPECT_NE(next.find(">Next</A>"), std::string::npos) << next;
  EXPECT_EQ(next.find(">Previous</A>"), std::string::npos) << next;  // the first text
}

TEST_F(FullTextPages, TheRecordPageLeadsToTheFullText) {
  std::string user = LoggedIn("TEXTS");
  std::string record =
      Page(user, "record.htm&qx.url.p=I%28TEXTS%29J%283%29&qx.record.source.p=_HOTLINK");
  std::string link = Between(record, "<p class=\"fulltextlink\"><A HREF=\"", "\"");
  ASSERT_FALSE(link.empty()) << record;
  EXPECT_NE(link.find("qx.nextform=ftextrec.htm"), std::string::npos) << link;
  std::string page = Get(Target(link)).body;
  EXPECT_NE(page.find(">Salt marsh birds in winter</A>"), std::string::npos) << page;
}

}  // namespace
