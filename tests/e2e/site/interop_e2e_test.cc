// interop_e2e_test.cc: facets beside the results and record exports on the
// default site, through the real nimbald and nimbal_user: the facet links
// narrow the search as a new set, and three marked records come back out of
// RIS, BibTeX and MARCXML through bibutils and yaz-marcdump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"
#include "tests/e2e/zoom/ZebraServer.h"

namespace e2e = nimbal::e2e;

namespace {

// Drives the default site over HTTP to check facet links, record exports and searches of remote
// targets. The base fixture sets up a private run directory with demo.sh, starts nimbald from it
// and logs in as demo; a derived fixture adds two targets before the daemon starts. The session
// keeps the current result set and the marked records under the user number, so the requests
// within a test build on each other and their order matters. Exports are judged by feeding them to
// outside converters and counting the records that come out.
const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;

// Gives the text after the first open found at or after from, up to the next close. Without an
// open the result is empty; without a close it runs to the end of the text, because substr cuts
// the oversized length. For "1 of 12 found" with " of " and " " it gives "12".
std::string Between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
  std::size_t at = text.find(open, from);
  if (at == std::string::npos) return "";
  at += open.size();
  return text.substr(at, text.find(close, at) - at);
}

// The search moves on by one character after a hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// GoogleTest builds a new fixture object for each test, so every test here pays for a full setup
// and gets its own run directory, daemon and session.
class InteropPages : public ::testing::Test {
 protected:
  // Before the daemon starts: a real Zebra listed as the target ZEBRA.
  virtual void Prepare() {}
  // The order is fixed: the script creates the run directory and prints the password, Prepare
  // changes files in that directory, and only then does the daemon start. Port, user number and
  // login follow, each needing the one before.
  void SetUp() override {
    run_ = dir_.File("run");
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                           "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    std::string password = Between(setup.output, "log in as \"demo\" with the password ", "\n");
    ASSERT_FALSE(password.empty()) << setup.output;
    Prepare();
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    // The site was set up with port 0, so the real port is known only once the daemon has written
    // this file.
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
    // This request carries no user number; the page that answers it holds a new one in a hidden
    // field. It has to be read before the first Post, which puts it into the body.
    std::string home = Get("/").body;
    user_ = Between(home, "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"", "\"");
    ASSERT_FALSE(user_.empty());
    Post(
        "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
        "&QX.USERNAME=demo&QX.PASSWORD=" +
        password);
  }
  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    // The user number goes in front before the length is taken, because Content-Length must cover
    // the whole body.
    std::string all = "qx.usernumber.p=" + user_ + "&" + body;
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(all.size()) + "\r\n\r\n" + all));
  }
  // The form name and args go into the request line as they stand, so the caller has to encode
  // whatever a URL cannot hold.
  e2e::Answer Page(const std::string& form, const std::string& args = "") {
    return Get("/?qx.usernumber.p=" + user_ + "&url=yes&qx.nextform=" + form +
               (args.empty() ? "" : "&" + args));
  }
  // Members are destroyed in reverse order, so the daemon object goes before the directory it runs
  // in. Keep the directory declared first.
  e2e::TempDir dir_;
  std::string run_;
  e2e::Process daemon_;
  int port_ = 0;
  std::string user_;
};

TEST_F(InteropPages, AFacetLinkNarrowsTheSearchAsANewSet) {
  std::string page =
      Post("qx.nextform=results.htm&QX.DBID.P=OPERA&QX.RECORD.HOWMANY.P=50&qx.search.value.p=opera")
          .body;
  std::string total = Between(page, "</span> to ", " of ");
  ASSERT_NE(std::string::npos, page.find("<div class=\"facets\">")) << page;
  // The first author value and its count.
  std::size_t au = page.find("data-field=\"AU\"");
  ASSERT_NE(std::string::npos, au) << page;
  // Starting at the AU marker passes over the facets of fields listed earlier on the page.
  std::string href = Between(page, "<li><a href=\"", "\"", au);
  std::string count = Between(page, "<span class=\"facetcount\">", "</span>", au);
  ASSERT_FALSE(href.empty());
  ASSERT_FALSE(count.empty());
  // The page writes each & of the address as &amp;, while the request line needs the plain
  // character.
  for (std::size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
  EXPECT_NE(std::string::npos, href.find("qx.search.words=(opera)%20AND%20")) << href;
  std::string history = Get("/" + href.substr(href.find('?'))).body;
  EXPECT_NE(std::string::npos, history.find("(opera) AND")) << history;
  // No search words are sent, so this shows the set the facet link has just made. Its total must
  // be the count the facet promised.
  page = Post("qx.nextform=results.htm&QX.RECORD.HOWMANY.P=50").body;
  EXPECT_NE(std::string::npos, page.find(" of " + count)) << count << "\n" << page;
  // A value holding markup is shown as text.
  EXPECT_EQ(std::string::npos, page.find("<script")) << page;
}

TEST_F(InteropPages, ThreeMarkedRecordsExportAndReadBack) {
  // The three marks stay with the session, which is why the export requests below name only a
  // format and no records.
  std::string marked = Post(
                           "qx.nextform=marked.htm&qx.url.p|=I(OPERA)J(1)&qx.url.p|=I(OPERA)J(2)"
                           "&qx.url.p|=I(OPERA)J(3)")
                           .body;
  EXPECT_NE(std::string::npos, marked.find("3 marked records")) << marked;
  // The page's own link gives the file.
  std::size_t link = marked.find("id=\"export-ris\"");
  ASSERT_NE(std::string::npos, link) << marked;
  // The id stands after the href in the link, so the search runs backward from it; 6 is the length
  // of href=" with its quote.
  std::size_t open = marked.rfind("href=\"", link) + 6;
  std::string href = marked.substr(open, marked.find('"', open) - open);
  for (std::size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
  e2e::Answer linked = Get("/" + href);
  EXPECT_EQ("inline; filename=records.ris", e2e::HeaderValue(linked, "Content-disposition"))
      << href;

  e2e::Answer ris = Page("export.htm", "qx.output=FILE&qx.export.format=ris");
  EXPECT_EQ("inline; filename=records.ris", e2e::HeaderValue(ris, "Content-disposition"));
  EXPECT_EQ(3u, Occurrences(ris.body, "TY  - BOOK\r\n")) << ris.body;
  // The first record must open the file, with nothing such as a blank line or page markup before
  // it.
  EXPECT_EQ(0u, ris.body.find("TY  - ")) << ris.body;
  ASSERT_TRUE(dir_.Write("m.ris", ris.body));
  e2e::SeparateRunResult mods =
      e2e::RunSeparately({.argv = {"/usr/bin/ris2xml", "-i", "utf8", dir_.File("m.ris")}});
  EXPECT_EQ(0, mods.status) << mods.errors;
  // The space after the name matters: it keeps the enclosing modsCollection element out of the
  // count, leaving one hit for each record.
  EXPECT_EQ(3u, Occurrences(mods.output, "<mods ")) << mods.output;

  e2e::Answer bib = Page("export.htm", "qx.output=FILE&qx.export.format=bibtex");
  ASSERT_TRUE(dir_.Write("m.bib", bib.body));
  mods = e2e::RunSeparately({.argv = {"/usr/bin/bib2xml", "-i", "utf8", dir_.File("m.bib")}});
  // A mismatch prints the BibTeX text rather than the converter's output, since the export is what
  // is under test.
  EXPECT_EQ(3u, Occurrences(mods.output, "<mods ")) << bib.body;

  e2e::Answer xml = Page("export.htm", "qx.output=FILE&qx.export.format=marcxml");
  EXPECT_EQ("inline; filename=records.xml", e2e::HeaderValue(xml, "Content-disposition"));
  ASSERT_TRUE(dir_.Write("m.xml", xml.body));
  e2e::SeparateRunResult dump =
      e2e::RunSeparately({.argv = {"/usr/bin/yaz-marcdump", "-i", "marcxml", dir_.File("m.xml")}});
  EXPECT_EQ(0, dump.status) << dump.errors;
  // yaz-marcdump prints each field on a line that starts with its tag. The line feed in front ties
  // the match to a line start, so 245 inside other data does not count, and each record has one
  // title field 245.
  EXPECT_EQ(3u, Occurrences(dump.output, "\n245 ")) << dump.output << xml.body;

  // A format nobody knows gives no file body.
  e2e::Answer bad = Page("export.htm", "qx.output=FILE&qx.export.format=exe");
  EXPECT_EQ(std::string::npos, bad.body.find("TY  -")) << bad.body;
}

// Adds remote databases to the same site: ZEBRA, backed by a running server, and DEAD, whose port
// has no listener. Both are described by files in the targets directory, which the session
// configuration has to name.
class TargetPages : public InteropPages {
 protected:
  void Prepare() override {
    // The server comes first because its port is written into the target file below.
    ASSERT_TRUE(zebra_.Start(zebra_dir_)) << zebra_.Problem();
    std::string site = std::string(kSourceDir) + "/site/databases/";
    ASSERT_TRUE(e2e::WriteFile(
        run_ + "/targets/zebra.target",
        "[target]\nhost = 127.0.0.1\nport = " + std::to_string(zebra_.Port()) +
            "\ndatabase = Default\ntimeout = 5\nfieldmap = " + site +
            "loc-marc.fieldmap\nuse.TI = 4\nuse.AU = 1003\nuse.SU = 21\nuse.PY = 31\n"
            "[database]\nid = ZEBRA\nname = Zebra Sample Records\n" +
            e2e::ReadFile(site + "loc-fields.inc")));
    // And one where nothing listens.
    ASSERT_TRUE(e2e::WriteFile(
        run_ + "/targets/dead.target",
        "[target]\nhost = 127.0.0.1\nport = " + std::to_string(e2e::FreePort()) +
            "\ndatabase = Default\ntimeout = 2\nfieldmap = " + site +
            "loc-marc.fieldmap\nuse.TI = 4\n[database]\nid = DEAD\nname = Dead Target\n" +
            e2e::ReadFile(site + "loc-fields.inc")));
    std::string cfg = e2e::ReadFile(run_ + "/nimbal_user.cfg");
    // The old settings are kept and the new one is added. The line feed in front gives it a line
    // of its own even if the file does not end with one.
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal_user.cfg",
                               cfg + "\nQDB.TARGETPATH=" + run_ + "/targets\n", 0600));
  }
  // Declared before the server that uses it, so the server object is destroyed first.
  e2e::TempDir zebra_dir_;
  e2e::ZebraServer zebra_;
};

TEST_F(TargetPages, ATargetIsSearchedBesideALocalDatabase) {
  std::string list = Page("dblist.htm").body;
  EXPECT_NE(std::string::npos, list.find("Zebra Sample Records")) << list;
  // The same sample records, held locally (MARCS) and by Zebra.
  std::string both = Post(
                         "qx.nextform=results.htm&QX.DBID.P=MARCS,ZEBRA&QX.RECORD.HOWMANY.P=50"
                         "&qx.search.value.p=computer")
                         .body;
  std::string local = Post(
                          "qx.nextform=results.htm&QX.DBID.P=MARCS&QX.RECORD.HOWMANY.P=50"
                          "&qx.search.value.p=computer+in+*F+OR+computer")
                          .body;
  std::string n = Between(local, " of ", " ");
  ASSERT_FALSE(n.empty()) << local;
  // Both databases hold the same records, so the joint search must find exactly twice the local
  // number: 12 found locally would mean 24 here. A target that was left out would give the single
  // number.
  EXPECT_EQ(std::to_string(2 * std::stoul(n)), Between(both, " of ", " ")) << both;
  EXPECT_NE(std::string::npos, both.find("<span class=\"db\">Zebra Sample Records</span>")) << both;
  EXPECT_NE(std::string::npos, both.find("<span class=\"db\">MARC Sample Records")) << both;
}

TEST_F(TargetPages, ATargetThatDoesNotAnswerIsReportedOnThePage) {
  std::string page = Post(
                         "qx.nextform=search.htm&QX.DBID.P=MARCS,DEAD&qx.search.field.p="
                         "&qx.search.words=computer")
                         .body;
  // The local database still delivers its 12 records; one silent target must not fail the whole
  // search.
  EXPECT_NE(std::string::npos, page.find("<span id=\"hits\">12</span>")) << page;
  // The expected text ends at the colon because the port differs from run to run.
  EXPECT_NE(std::string::npos, page.find("Not searched: DEAD: target DEAD (127.0.0.1:")) << page;
  // This request repeats neither the databases nor the words, so the notice has to be kept with
  // the result set and not just shown once after the search.
  std::string records = Post("qx.nextform=results.htm&QX.RECORD.HOWMANY.P=50").body;
  EXPECT_NE(std::string::npos, records.find("Not searched: DEAD")) << records;
}

}  // namespace
