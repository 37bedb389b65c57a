// SGML full texts as HTML: the elements that give markup, the anchors of
// titled sections, escaping, the document type and entity links, and
// damaged documents.
#include <gtest/gtest.h>

#include <string>

#include "user/fulltext/www_SgmlHtml.h"

namespace {

// One known public identifier gives an address with an ampersand, to show that addresses are
// escaped, and any other falls back to the system identifier. The prefix ent/ shows that an
// entity's address came from this function.
www_SgmlLinks Links() {
  www_SgmlLinks links;
  links.dtd = [](const std::string& publicId, const std::string& systemId) {
    return publicId == "-//X//DTD Y//EN" ? std::string("dtd?x&y") : systemId;
  };
  links.entity = [](const std::string& file) { return "ent/" + file; };
  return links;
}

// The anchors s1, s2, s3 count titled sections in document order, so the untitled section takes no
// number. The heading level follows the depth: h1 for the document, h2 for its sections and h3 one
// level further in. A second title in a section is kept as plain text, and the id of the input is
// not carried over.
TEST(SgmlHtml, ElementsSectionsAndAnchors) {
  std::string out = www_SgmlToHtml(
      "<doc><title>T</title><author>A</author><sec id=x><title>One</title><p>a</p>"
      "<sec><title>Two</title><title>not a heading</title></sec></sec><sec><p>untitled</p></sec>"
      "<sec><title>Three</title></sec></doc>",
      Links());
  EXPECT_EQ(out,
            "<article class=\"fulltext\"><h1>T</h1><p class=\"author\">A</p><section><h2 "
            "id=\"s1\">One</h2><p>a</p><section><h3 id=\"s2\">Two</h3>not a "
            "heading</section></section><section><p>untitled</p></section><section><h2 "
            "id=\"s3\">Three</h2></section></article>");
}

TEST(SgmlHtml, TextIsDataAndDamageIsRepaired) {
  // Unknown elements lose their tags but keep their text, as script and b show. An entity that is
  // not known is shown as typed, so &copy; becomes &amp;copy;. End tags without a start are
  // dropped, and open elements are closed at the end. A comment that is never closed swallows the
  // rest.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<p>a &amp; b &lt;i&gt; &copy; <script>alert(1)</script></p>",
       "<p>a &amp; b &lt;i&gt; &amp;copy; alert(1)</p>"},
      {"<p onclick=\"x\">\"q\" 'a'</p>", "<p>&quot;q&quot; &#39;a&#39;</p>"},
      {"<doc><sec><p>open", "<article class=\"fulltext\"><section><p>open</p></section></article>"},
      {"</sec>text</p>", "text"},
      {"a < b <> c", "a &lt; b &lt;&gt; c"},
      {"<!-- <p>hidden</p> -->shown<?pi x?>", "shown"},
      {"<!-- never closed <p>x</p>", ""},
      {"<p>a<b>bold</b></p>", "<p>abold</p>"},
      {"<", "&lt;"},
      {"<p", "<p></p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(www_SgmlToHtml(c.in, Links()), c.out) << c.in;
}

TEST(SgmlHtml, TheDocumentTypeAndItsEntitiesBecomeLinks) {
  // Of the three entities just e gets a link. The parameter entity p is left out although it names
  // a file, and t holds its text directly and has no file to lead to.
  EXPECT_EQ(www_SgmlToHtml("<!DOCTYPE doc PUBLIC \"-//X//DTD Y//EN\" [\n<!ENTITY e SYSTEM "
                           "\"e.ent\">\n<!ENTITY % p SYSTEM \"p.ent\">\n<!ENTITY t \"text\">\n]>"
                           "<doc></doc>",
                           Links()),
            "<p class=\"doctype\">Document type: <a href=\"dtd?x&amp;y\">-//X//DTD "
            "Y//EN</a></p>\n<ul class=\"entities\"><li><a href=\"ent/e.ent\">e</a></li></ul>\n"
            "<article class=\"fulltext\"></article>");
  // Without links the names stay text; a system identifier alone is shown.
  EXPECT_EQ(www_SgmlToHtml("<!DOCTYPE doc SYSTEM \"<b>.dtd\">", www_SgmlLinks{}),
            "<p class=\"doctype\">Document type: &lt;b&gt;.dtd</p>\n");
  // A declaration without any identifier has nothing to show, so the line is left out altogether.
  EXPECT_EQ(www_SgmlToHtml("<!DOCTYPE doc>x", Links()), "x");
}

TEST(SgmlHtml, DeepNestingKeepsItsTextAndClosesEverything) {
  std::string in, expected;
  // Ten sections more than the limit are opened and none is closed.
  for (int i = 0; i < kSgmlMaxDepth + 10; ++i) in += "<sec>";
  in += "deep";
  std::string out = www_SgmlToHtml(in, Links());
  std::size_t opened = 0, closed = 0;
  for (std::size_t at = out.find("<section>"); at != std::string::npos;
       at = out.find("<section>", at + 1))
    ++opened;
  for (std::size_t at = out.find("</section>"); at != std::string::npos;
       at = out.find("</section>", at + 1))
    ++closed;
  // The ten beyond the limit give no tags, and the rest are closed by the renderer. The text sits
  // inside the deepest one and must survive even though its own section was not written.
  EXPECT_EQ(opened, static_cast<std::size_t>(kSgmlMaxDepth));
  EXPECT_EQ(closed, opened);
  EXPECT_NE(out.find("deep"), std::string::npos);
}

}  // namespace
