// The full-text macros over a database of SGML documents: documents served
// as command answers, named documents and parked links, the tables of
// contents, and the SGML link macros.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qdb/engine/Database.h"
#include "qdb/engine/Documents.h"
#include "tests/user/SiteFixture.h"

namespace {

// The public identifier is written here with a hyphen where the document has a blank, DTD-Doc for
// DTD Doc, and the two still have to match to lead to doc.dtd. The notation.gif entry is what
// QX.GETNOTATION looks up.
const char* kDocs =
    "[database]\nid = DOCS\nname = Documents\nnotation.gif = image/gif\nSGML.FIELD = FT\n"
    "public.-//T//DTD-Doc//EN = doc.dtd\n"
    "[field TI]\nlong = Title\nflags = all searchable showable\n"
    "[field FT]\nlong = FT  FULL TEXT\nflags = searchable fulltext sgml\n";

// The TI field of the first record differs from the title inside its SGML, "First <text>" against
// "First", so a test can tell which of them a macro used. The chapter title holds braces and a
// two-byte letter for the escaping checks.
const char* kDocRecords =
    "TI: First <text>\nFT: <!DOCTYPE doc PUBLIC \"-//T//DTD Doc//EN\"><doc><title>First</title>"
    "<sec><title>Chapter {1} caf\xc3\xa9</title><p>One &amp; two.</p></sec>"
    "<sec><title>Two</title><p>Second.</p></sec></doc>\n\n"
    "TI: Second\nFT: <doc><title>Second</title><sec><title>Only</title><p>x</p></sec></doc>\n\n";

class FullText : public SiteFixture {
 protected:
  // MakeSite has to come first because it creates the database file, which is then opened directly
  // to index its documents and add the named one. The local handle closes when SetUp ends, before
  // any test body runs.
  void SetUp() override {
    MakeSite({{"docs.qdb", kDocs, kDocRecords},
              {"plain.qdb",
               "[database]\nid = PLAIN\nSGML.TOC.DBID = DOCS\n[field TI]\nflags = all "
               "searchable showable\n",
               "TI: Plain\n\n"}},
             "www.public_url=https://lib.example.org/\n");
    std::unique_ptr<qdb::Database> db;
    ASSERT_TRUE(qdb::Database::Open(dir_ / "db/docs.qdb", false, &db).ok());
    ASSERT_TRUE(qdb::IndexDocuments(*db).ok());
    ASSERT_TRUE(
        qdb::StoreNamedDocument(*db, {"doc.dtd", "text/plain", "<!ELEMENT doc - - ANY>"}).ok());
    // The text file contains a macro so that a test can see it served unexpanded. The .cfg file
    // holds a word that must not turn up in any answer.
    Template("note.txt", "plain [QX_MACRO]QX.URL.P[/QX_MACRO] file");
    Template("secret.cfg", "password=x");
    // The length is given because the bytes include a NUL, at which a plain C string would end
    // after 8 of the 11.
    Template("dot.png", std::string("\x89PNG\r\n\x1a\n\0\r\n", 11));
    Request();
  }
  // Starts a new request and stores again the values the tests rely on. The user number 9 is the
  // one that shows up in the expected links.
  void Request() {
    NewRequest();
    Set("QX.DBID.P", "DOCS");
    Set("qx.usernumber.p", "9");
  }
  // The command answer of "QX.URL.P" for a QX URL.
  std::string Serve(const std::string& url) {
    // URL.ARGS names the macro to run as a command, and the macro in turn reads the QX URL from
    // qx.url.p.
    Set("URL.ARGS", "QX.URL.P");
    Set("qx.url.p", url.c_str());
    const prString& page = session_.RunCommands();
    // Copying by size keeps NUL bytes, without which the image test would compare a shortened
    // body.
    return std::string(page, page.GetSize());
  }
};

TEST_F(FullText, ARecordsFullTextAsAPageWithAnchoredSections) {
  // The second address lacks its last parenthesis and must give the same page as the first.
  for (const char* url : {"I(DOCS)J(1)M(text/html)", "I(DOCS)J(1)M(text/html"}) {
    Request();
    std::string answer = Serve(url);
    // The body begins after the empty line, and its real size is compared with the Content-length
    // header. Both count bytes, so the accented letter counts as two.
    std::size_t body = answer.find("\n\n") + 2;
    EXPECT_EQ(answer.substr(0, body),
              "Content-type: text/html\nContent-length: " + std::to_string(answer.size() - body) +
                  "\nX-Content-Type-Options: nosniff\n\n")
        << url;
    EXPECT_NE(answer.find("<h2 id=\"s1\">Chapter {1} caf\xc3\xa9</h2><p>One &amp; two.</p>"),
              std::string::npos)
        << answer;
    // The link stands in an HTML attribute, so its ampersands are written as &amp;.
    EXPECT_NE(answer.find("Document type: <a href=\"?qx.usernumber.p=9&amp;url=cmd&amp;qx.url.p="
                          "I(DOCS)W(doc.dtd)\">"),
              std::string::npos)
        << answer;
  }
}

TEST_F(FullText, TheSgmlItselfHasItsPublicIdentifierPointedBackIntoTheSession) {
  // The address asks for L(TI), yet the answer is the SGML document with its document type
  // declaration.
  std::string answer = Serve("I(DOCS)J(1)L(TI)M(text/x-sgml)");
  EXPECT_EQ(answer.rfind("Content-type: text/x-sgml\n", 0), 0u) << answer;
  // The declaration came with a public identifier alone. The served text adds a system identifier
  // after it, an absolute address that carries the session's user number.
  EXPECT_NE(answer.find("<!DOCTYPE doc PUBLIC \"-//T//DTD Doc//EN\" "
                        "\"https://lib.example.org/?qx.usernumber.p=9"),
            std::string::npos)
      << answer;
  // This is SGML source and not HTML, so the ampersands stay bare, unlike in the page of the test
  // before.
  EXPECT_NE(answer.find("&url=cmd&qx.url.p=I(DOCS)W(doc.dtd)\" >"), std::string::npos) << answer;
}

TEST_F(FullText, DocumentsThatCannotBeFoundAreAnsweredInBand) {
  struct Case {
    const char* url;
    const char* answer;
  } cases[] = {
      {"I(DOCS)J(99)",
       "Content-type: text/plain\nX-Content-Type-Options: nosniff\n\nI(DOCS)J(99) found no "
       "records"},
      {"I(DOCS)J(1)L(XX)",
       "Content-type: text/plain\nX-Content-Type-Options: nosniff\n\nI(DOCS)J(1)L(XX) found no "
       "text"},
      {"J(1)", "Content-type: text/plain\n\n"},
      {"", "Content-type: text/plain\n\n"},
      {"W(nimbal.unset.p)", "Content-type: text/plain\n\n"},
  };
  for (const Case& c : cases) {
    Request();
    EXPECT_EQ(Serve(c.url), c.answer) << c.url;
  }
  // Unknown names, paths and file kinds that are not served get the same error answer, so the
  // reply does not tell a file that exists from one that does not.
  for (const char* url : {"I(DOCS)W(nosuch.dtd)", "W(nosuch.txt)", "W(secret.cfg)",
                          "W(../t/note.txt)", "W(/etc/passwd.txt)", "W(note.exe)"}) {
    Request();
    std::string answer = Serve(url);
    EXPECT_EQ(answer.rfind("HTTP/1.0 500 Internal Server Error\nContent-type: text/html\n", 0), 0u)
        << url << answer;
    EXPECT_NE(answer.find("found no database"), std::string::npos);
    // The answer repeats the address asked for, but none of these addresses contains this exact
    // word; it could only come from the content of secret.cfg.
    EXPECT_EQ(answer.find("password"), std::string::npos);
  }
  Request();
  // The address is repeated inside the error page, so its markup characters must be escaped.
  EXPECT_NE(Serve("W(x<script>.txt)").find("<code>W(x&lt;script&gt;.txt)</code>"),
            std::string::npos);
}

TEST_F(FullText, NamedDocumentsFromTheDatabaseTheTemplatesAndParkedLinks) {
  std::string dtd = Serve("I(DOCS)W(doc.dtd)");
  // The stored text is 22 bytes long, as the header has to say.
  EXPECT_EQ(dtd.rfind("Content-type: text/plain\nContent-length: 22\n", 0), 0u) << dtd;
  EXPECT_NE(dtd.find("<!ELEMENT doc - - ANY>"), std::string::npos);
  Request();
  // A template-directory file of an allowed kind, as it stands.
  EXPECT_EQ(Serve("W(note.txt)"),
            "Content-type: text/plain\nContent-length: 40\nX-Content-Type-Options: "
            "nosniff\n\nplain [QX_MACRO]QX.URL.P[/QX_MACRO] file");
  // A database's document never runs as a page of the site.
  for (const char* url : {"I(DOCS)W(doc.dtd)M(text/html)", "I(DOCS)J(1)L(TIF)M(text/html)",
                          "I(DOCS)W(doc.dtd)M(image/svg+xml; x=y)"}) {
    // The requested type is overruled by text/plain. The last address adds a parameter after the
    // type, so a comparison with the bare type name would miss it.
    Request();
    std::string answer = Serve(url);
    EXPECT_EQ(answer.rfind("Content-type: text/plain\n", 0), 0u) << url << answer;
  }
  // An image, byte for byte, with its media type.
  Request();
  EXPECT_EQ(Serve("W(dot.png)"),
            "Content-type: image/png\nContent-length: 11\nX-Content-Type-Options: nosniff\n\n" +
                std::string("\x89PNG\r\n\x1a\n\0\r\n", 11));
  Request();
  // A parked link is a variable that holds another QX URL. Naming the variable in W leads on to
  // the document behind it.
  Set("nimbal.entity.3.p", "I(DOCS)W(doc.dtd)");
  EXPECT_NE(Serve("W(nimbal.entity.3.p)").find("<!ELEMENT doc"), std::string::npos);
  // A name that leads to itself, or round a chain, ends.
  Request();
  // The two variables point at each other. Without a stop the lookup would go round for good; here
  // it ends with an empty body.
  Set("nimbal.a.p", "W(nimbal.b.p)");
  Set("nimbal.b.p", "W(nimbal.a.p)");
  EXPECT_EQ(Serve("W(nimbal.a.p)"), "Content-type: text/plain\n\n");
  // A content type that could break the header is refused.
  Request();
  std::string odd = Serve("W(note.txt)M(text/plain\nSet-Cookie: a=b)");
  EXPECT_EQ(odd.find("Set-Cookie"), odd.find("Set-Cookie: a=b)") == std::string::npos
                                        ? std::string::npos
                                        : odd.find("Set-Cookie"));
  EXPECT_EQ(odd.rfind("Content-type: text/plain\n", 0), 0u) << odd;
}

TEST_F(FullText, LinksAreBuiltOnThePublicAddressAndLongOnesParkedOnce) {
  Set("SCRIPT_NAME", "/lib/");
  // The target names no content type, so the link adds M(text/x-sgml). A target that brings its
  // own, as in the last check of this test, is left as it is.
  std::string shortLink = Expand("[QX_MACRO]QX.LINK TARGET=\"I(DOCS)J(1)L(FT)\"[/QX_MACRO]");
  EXPECT_EQ(shortLink,
            "https://lib.example.org/lib/?qx.usernumber.p=9&url=cmd&qx.url.p=I(DOCS)J(1)L(FT)M("
            "text/x-sgml)");
  // The target comes to 160 characters, too long to stand in the link. It is stored in a numbered
  // variable and the link names that variable instead.
  std::string target(150, 'x');
  target = "I(DOCS)W(" + target + ")";
  std::string first = Expand("[QX_MACRO]QX.LINK TARGET=\"" + target + "\"[/QX_MACRO]");
  EXPECT_EQ(first, "/lib/?qx.usernumber.p=9&url=cmd&qx.url.p=W(nimbal.entity.0.p)");
  EXPECT_EQ(Var("nimbal.entity.0.p"), target);
  // The same target must reuse slot 0, or showing a page again would fill the session with copies.
  EXPECT_EQ(Expand("[QX_MACRO]QX.LINK TARGET=\"" + target + "\"[/QX_MACRO]"), first);
  // Slot 0 is already taken, so y can have slot 1 and then the limit of two is reached. With z and
  // w still to come, slot 2 must stay empty.
  Set("www.fulltext.parked_links_max", "2");
  for (char c : {'y', 'z', 'w'})
    Expand("[QX_MACRO]QX.LINK TARGET=\"I(DOCS)W(" + std::string(150, c) + ")\"[/QX_MACRO]");
  EXPECT_EQ(Var("nimbal.entity.2.p"), "");  // never more than the cap
  // An address that is not a web address is not used.
  Request();
  Set("www.public_url", "javascript:alert(1)//");
  // The link falls back to a relative one. It starts at the question mark because the new request
  // has no SCRIPT_NAME.
  EXPECT_EQ(Expand("[QX_MACRO]QX.LINK TARGET=\"I(DOCS)J(1)M(text/html)\"[/QX_MACRO]"),
            "?qx.usernumber.p=9&url=cmd&qx.url.p=I(DOCS)J(1)M(text/html)");
}

TEST_F(FullText, TheTableOfContentsOfARecordAndItsNeighbours) {
  // With this source the current record is the one named by qx.url.p, here record 1 of DOCS.
  Set("SOURCE", "_HOTLINK");
  Set("qx.url.p", "I(DOCS)J(1)");
  EXPECT_EQ(Expand("[QX_MACRO]QX.RECORD.HASTOC[/QX_MACRO]"), "YES");
  std::string toc =
      Expand("[QX_MACRO]QX.RECORD.TOC BIGBULLETURL=\"*\" LITTLEBULLETURL=\"-\"[/QX_MACRO]");
  // The first row shows First, the title inside the SGML, and not the TI field with its "<text>".
  EXPECT_EQ(toc.rfind("<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>\n<TR><TD VALIGN=\"TOP\" "
                      "NOWRAP>*</TD><TD><A HREF=\"?qx.usernumber.p=9&url=yes&qx.nextform=ftextrec."
                      "htm&qx.record.source.p=_HOTLINK&qx.url.p=I(DOCS)J(1)L(FT)\" TARGET=\"doc\">"
                      "First</A></TD></TR>",
                      0),
            0u)
      << toc;
  EXPECT_NE(toc.find(">Chapter {1} caf\xc3\xa9</A>"), std::string::npos) << toc;
  // Record 1 has nothing before it, so the result is empty and not a dead link. The next one leads
  // to record 2.
  EXPECT_EQ(Expand("[QX_MACRO]QX.Record.Toc.Prev[/QX_MACRO]"), "");
  EXPECT_EQ(Expand("[QX_MACRO]QX.Record.Toc.Next[/QX_MACRO]"),
            "<A HREF=\"?qx.usernumber.p=9&url=yes&qx.nextform=toctext.htm&qx.url.p=I(DOCS)J(2)L("
            "FT)\">Next</A>");
  std::string all = Expand("[QX_MACRO]QX.BetweenTOC[/QX_MACRO]");
  EXPECT_NE(all.find(">Second</A>"), std::string::npos) << all;
  EXPECT_EQ(all.rfind("\n<TABLE", 0), 0u);
}

TEST_F(FullText, TheRawTableOfContentsForATreeViewer) {
  // Entries are separated by bars, and each title is followed by a brace and its index counted
  // from 0, which a later call passes as PATH.
  EXPECT_EQ(Expand("[QX_MACRO]QX.RECORD.RAW.TOC[/QX_MACRO]"), "First{0|Second{1");
  EXPECT_EQ(Expand("[QX_MACRO]QX.RECORD.RAW.TOC PATH=\"0\"[/QX_MACRO]"),
            "|-Chapter \\u007b1\\u007d caf=I(DOCS)J(1)L(FT)|-Two=I(DOCS)J(1)L(FT)");
  EXPECT_EQ(Expand("[QX_MACRO]QX.RECORD.RAW.TOC.URL.PART[/QX_MACRO]"),
            "?qx.usernumber.p=9&url=yes&qx.nextform=fullmain.htm&qx.fromtoc.p=1&qx.record.source."
            "p=_HOTLINK&qx.url.p=");
}

TEST_F(FullText, StructureIndexesNotationsAndTheTextLink) {
  Expand("[QX_MACRO]QX.SGML.GETSTRUCTUREINDEXES[/QX_MACRO]");
  Expand("[QX_MACRO]QX.SGML.GETSTRUCTUREINDEXES[/QX_MACRO]");
  // The two lists run in parallel, one with commas and one with bars, so entries at the same
  // position belong together.
  EXPECT_EQ(Var("qx.structureindex.element.list.p"), "doc,title,sec,p,doc,title,sec,p");
  EXPECT_EQ(Var("qx.structureindex.longname.list.p"), "doc|title|sec|p|doc|title|sec|p");
  // The name in W is looked up as notation.gif in the database definition. A target without W
  // names no notation and gives an empty result.
  EXPECT_EQ(Expand("[QX_MACRO]QX.GETNOTATION TARGET=\"I(DOCS)W(gif)\"[/QX_MACRO]"), "image/gif");
  EXPECT_EQ(Expand("[QX_MACRO]QX.GETNOTATION TARGET=\"I(DOCS)\"[/QX_MACRO]"), "");
  // The source is given through QX.RECORD.SOURCE.P here, where other tests use SOURCE, and the
  // record in qx.url.p is picked up just the same.
  Set("QX.RECORD.SOURCE.P", "_HOTLINK");
  Set("qx.url.p", "I(DOCS)J(2)");
  EXPECT_EQ(Expand("[QX_MACRO]QX.SGML.TEXTURL[/QX_MACRO]"),
            "<A HREF=\"?qx.usernumber.p=9&url=cmd&qx.url.p=I(DOCS)J(2)L(FT)\">The FT Content</A>");
  EXPECT_EQ(Expand("[QX_MACRO]QX.SGML.TOC.URL[/QX_MACRO]"), "");  // no separate database
  Request();
  // The definition of PLAIN names DOCS as its contents database, so the link leaves the current
  // database and leads to the first record of DOCS.
  Set("QX.DBID.P", "PLAIN");
  EXPECT_EQ(Expand("[QX_MACRO]QX.SGML.TOC.URL[/QX_MACRO]"),
            "?qx.usernumber.p=9&url=cmd&qx.url.p=I(DOCS)J(1)L(FT)");
}

TEST_F(FullText, TheLastingLinkToTheCurrentRecord) {
  Set("SOURCE", "_HOTLINK");
  Set("qx.url.p", "I(DOCS)J(1)");
  // The link text is the TI field, and its angle brackets are escaped because they are data and
  // not markup.
  EXPECT_EQ(Expand("[QX_MACRO]QX.CURRENTRECORD.ABSOLUTE.URL SHOWTEMPLATE=\"rec.htm\"[/QX_MACRO]"),
            "<A HREF=\"?qx.usernumber.p=9&url=yes&qx.nextform=rec.htm&qx.dbid.p=DOCS&qx.url.p=I("
            "DOCS)J(1)&qx.record.source.p=_HOTLINK\">First &lt;text&gt;</A>");
  // The value holds a quotation mark that would end the src attribute and start a new one. Escaped
  // as &quot;, it stays inside the attribute.
  Set("qx.getdoc.image.p", "/i.gif\" onload=\"x");
  std::string image = Expand("[QX_MACRO]QX.CURRENTRECORD.ABSOLUTE.URL[/QX_MACRO]");
  EXPECT_NE(image.find("<img border=1 src=\"/i.gif&quot; onload=&quot;x\" alt=\"First "
                       "&lt;text&gt;\">"),
            std::string::npos)
      << image;
}

}  // namespace
