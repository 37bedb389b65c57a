// Record display on the default site as the demo sets it up, through the
// real nimbald, nimbal_user and nimbal-mail: a full record followed by its
// link, the marked records, print, download, e-mail to a real SMTP server
// on loopback, the database information page, and a record whose title
// holds markup and a macro marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// Checks how records are shown, marked, printed, downloaded, mailed, sorted and linked on the
// default site, over HTTP. The fixture sets up the site with demo.sh, adds a database whose one
// record holds markup, starts a local SMTP server that stores what it receives, and only then
// starts nimbald and logs in. Result set, position, sort settings and marks live in the session,
// so a later request in a test often sends just what changes. Reordering the requests would change
// what the pages show.
const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;

// Takes the rest of the line after the lead text. An output without that text gives an empty
// string, which SetUp treats as a failed setup.
std::string DemoPassword(const std::string& output) {
  const std::string lead = "log in as \"demo\" with the password ";
  std::size_t at = output.find(lead);
  if (at == std::string::npos) return "";
  at += lead.size();
  return output.substr(at, output.find('\n', at) - at);
}

// Reads only the digits that follow the hidden field's opening quote, so VALUE="1234" gives 1234
// and an empty value gives an empty string. The result is also empty when the field is missing or
// the page breaks off within the number.
std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  std::size_t end = page.find_first_not_of("0123456789", at);
  return end == std::string::npos ? "" : page.substr(at, end - at);
}

// Counts overlapping hits as well, since the search moves on by one character. The markers looked
// for here cannot overlap themselves, so each one counts once.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A new object is built for every test, so marks, sort settings and stored mails never carry over
// from one test to the next.
class RecordPages : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = dir_.File("run");
    // With --setup-only the script prepares the run directory and prints the password, and the
    // test starts the daemon itself. That leaves room to change files in between.
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                           "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    password_ = DemoPassword(setup.output);
    ASSERT_FALSE(password_.empty()) << setup.output;
    // Both steps write into the run directory, so they belong after the setup and before the
    // daemon starts.
    MakeHostileDatabase();
    StartMailSink();
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    // Port 0 was asked for, so the number has to come from the file the daemon writes.
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
    // The first request has no user number; the answer brings one, and Post and Page send it with
    // everything that follows.
    user_ = UserNumber(Get("/").body);
    ASSERT_FALSE(user_.empty());
    Post(
        "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
        "&QX.USERNAME=demo&QX.PASSWORD=" +
        password_);
  }

  // A database of the site with one record that holds markup and a macro
  // marker in its title.
  void MakeHostileDatabase() {
    // The definition gives the database its id, EVIL, which the test uses in its address, and
    // declares the two fields that the record below fills.
    std::string def = dir_.File("evil.def");
    ASSERT_TRUE(e2e::WriteFile(def,
                               "[database]\nid = EVIL\nname = Test records\n"
                               "[field TI]\nlong = Title\nflags = all searchable showable\n"
                               "[field AN]\nlong = Accession Number\nflags = searchable showable\n",
                               0600));
    std::string records = dir_.File("evil.txt");
    ASSERT_TRUE(e2e::WriteFile(
        records, "AN: E1\nTI: <script>alert(1)</script> [QX_MACRO]QX.EXIT.NOW[/QX_MACRO]\n\n",
        0600));
    std::string db = run_ + "/databases/evil.qdb";
    // The database has to be created from its definition before records can be loaded into it.
    ASSERT_EQ(0, e2e::Run({.argv = {e2e::BinDir() + "/nimbal-db", "create", db, def}}).status);
    ASSERT_EQ(
        0,
        e2e::Run({.argv = {e2e::BinDir() + "/nimbal-db", "load", db, records, "--format=tagged"}})
            .status);
  }

  // The SMTP server, and the settings that send mail to it.
  void StartMailSink() {
    // The server gets its own directory, where it leaves its port number and later each mail as a
    // file.
    ASSERT_TRUE(sink_.Start(
        {.argv = {"/usr/bin/python3", std::string(kSourceDir) + "/tests/e2e/session/smtp_sink.py",
                  smtp_.Path()},
         .output = smtp_.File("sink.out")}));
    std::string port = smtp_.WaitForText("smtp.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(smtp_.File("sink.out"));
    // The settings can be written only now that the port is known. The port text is cut at its
    // line feed so that the URL stays whole on one line: "2525" and a line feed become 2525.
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal-mail.cfg",
                               "smtp.url=smtp://127.0.0.1:" + port.substr(0, port.find('\n')) +
                                   "\nsmtp.from=library@example.org\n",
                               0600));
    // The settings made by the script are kept and two are added. The public address set here is
    // the one the record page must use for its lasting links, in place of the local host and port.
    std::string cfg = e2e::ReadFile(run_ + "/nimbal_user.cfg");
    ASSERT_TRUE(e2e::WriteFile(
        run_ + "/nimbal_user.cfg",
        cfg + "\nqx.mailcmd=1\nwww.public_url=https://library.example.org/\n", 0600));
  }

  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    // The body is put together first, because Content-Length has to count the user number as well.
    std::string all = "qx.usernumber.p=" + user_ + "&" + body;
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(all.size()) + "\r\n\r\n" + all));
  }
  // Values in args are sent unchanged, so the caller encodes them where needed; a leading & is
  // added only when there are any.
  e2e::Answer Page(const std::string& form, const std::string& args = "") {
    return Get("/?qx.usernumber.p=" + user_ + "&url=yes&qx.nextform=" + form +
               (args.empty() ? "" : "&" + args));
  }

  // Destruction runs from the last member to the first: the daemon, then the mail server, then the
  // two directories they write to. Keep the directories ahead of the processes.
  e2e::TempDir dir_;
  e2e::TempDir smtp_;
  e2e::Process sink_;
  std::string run_;
  std::string password_;
  e2e::Process daemon_;
  int port_ = 0;
  std::string user_;
};

TEST_F(RecordPages, AFollowedLinkShowsTheWholeRecord) {
  // The address asks for document 2 of MARCS, yet the page must say record 1 of 1: a followed link
  // shows its one record as a set of its own.
  std::string page = Page("record.htm", "qx.url.p=I(MARCS)J(2)&qx.record.source.p=_HOTLINK").body;
  EXPECT_NE(std::string::npos, page.find("<title>Nimbal - Full record</title>")) << page;
  EXPECT_NE(std::string::npos, page.find("<hr><b>Record 1 of 1 in MARC Sample Records</b>"))
      << page;
  EXPECT_NE(std::string::npos, page.find("<font size=-1>TI: </font>")) << page;
  // Its lasting address, built on the public address.
  EXPECT_NE(std::string::npos,
            page.find("href=\"https://library.example.org/?qx.nextform=record.htm&amp;"))
      << page;
  // A marker left in the page would mean that a macro of the form was not expanded.
  EXPECT_EQ(std::string::npos, page.find("QX_MACRO")) << page;
}

TEST_F(RecordPages, ARecordHoldingMarkupAndAMacroMarkerShowsBothAsText) {
  std::string page = Page("record.htm", "qx.url.p=I(EVIL)J(1)&qx.record.source.p=_HOTLINK").body;
  EXPECT_NE(std::string::npos, page.find("&lt;script&gt;alert(1)&lt;/script&gt;")) << page;
  // The opening bracket is written as a character reference. A browser still shows a bracket, but
  // the page text no longer holds a marker that could be taken for a macro.
  EXPECT_NE(std::string::npos, page.find("&#91;QX_MACRO]QX.EXIT.NOW&#91;/QX_MACRO]")) << page;
  EXPECT_EQ(std::string::npos, page.find("<script>")) << page;
  // The session is still there: the macro did not run.
  EXPECT_NE(std::string::npos, Page("record.htm").body.find("Full record"));
}

TEST_F(RecordPages, MarkThreePrintDownloadAndMailThem) {
  // The marks are stored in the session, so print, download and mail below all work on these three
  // without naming them again.
  std::string marked = Post(
                           "qx.nextform=marked.htm&qx.url.p|=I(MARCS)J(1)&qx.url.p|=I(MARCS)J(2)"
                           "&qx.url.p|=I(MARCS)J(3)")
                           .body;
  EXPECT_NE(std::string::npos, marked.find("3 marked records")) << marked;
  // Together with the message above, this shows that the three are listed as well as counted.
  EXPECT_EQ(3u, Occurrences(marked, "<li class=\"record\">")) << marked;

  std::string print = Page("print.htm").body;
  EXPECT_NE(std::string::npos, print.find("href=\"/print.css\" media=\"print\"")) << print;
  EXPECT_EQ(3u, Occurrences(print, "<hr><b>Record ")) << print;
  EXPECT_NE(std::string::npos, print.find("Record 3 of 3 in MARC Sample Records")) << print;

  // The page's own download link.
  const std::string label = "\">Download the marked records as text</a>";
  std::size_t end = marked.find(label);
  ASSERT_NE(std::string::npos, end) << marked;
  // Searching backward from the label finds the href of this very link and not that of an earlier
  // one; 6 is the length of href=" with its quote.
  std::size_t start = marked.rfind("href=\"", end) + 6;
  std::string href = marked.substr(start, end - start);
  EXPECT_NE(std::string::npos, href.find("qx.output=FILE")) << href;
  e2e::Answer download = Get("/" + href);
  EXPECT_EQ("application/octet-stream", e2e::HeaderValue(download, "Content-type"));
  EXPECT_EQ("inline; filename=records.txt", e2e::HeaderValue(download, "Content-disposition"));
  EXPECT_NE(std::string::npos, download.body.find("Record 1 of 3 in MARC Sample Records"))
      << download.body;
  // The file is plain text, so not one tag of the page form may remain in it.
  EXPECT_EQ(std::string::npos, download.body.find("<")) << download.body;

  // The subject holds an encoded line break followed by a Bcc line. If the break reached the mail
  // header, the mail would gain a header of its own and perhaps a second recipient; the checks
  // below look for both.
  std::string done = Post(
                         "qx.nextform=mailrec.htm&qx.output=MAIL"
                         "&qx.export.mailto.p=reader@example.org"
                         "&qx.export.subject.p=Three+records%0D%0ABcc:+x@example.org")
                         .body;
  EXPECT_NE(std::string::npos, done.find("Your records were sent to reader@example.org")) << done;
  // The server belongs to this test alone, so its first mail is this one. The text is waited for,
  // as another process writes it.
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  EXPECT_NE(std::string::npos, mail.find("X-RcptTo: reader@example.org")) << mail;
  EXPECT_EQ(std::string::npos, mail.find("X-RcptTo: x@example.org")) << mail;
  EXPECT_EQ(std::string::npos, mail.find("\r\nBcc:")) << mail;
  EXPECT_NE(std::string::npos, mail.find("Record 3 of 3 in MARC Sample Records")) << mail;
  EXPECT_EQ(std::string::npos, mail.find("RESPONSE")) << mail;
}

TEST_F(RecordPages, AMailToTwoAddressesInOneFieldIsRefused) {
  Post("qx.nextform=marked.htm&qx.url.p|=I(MARCS)J(1)");
  std::string done = Post(
                         "qx.nextform=mailrec.htm&qx.output=MAIL"
                         "&qx.export.mailto.p=-oQ/tmp/x+reader@example.org&qx.export.subject.p=x")
                         .body;
  EXPECT_NE(std::string::npos, done.find("could not be sent")) << done;
}

// The years of the brief list, in page order.
std::vector<std::string> Years(const std::string& page) {
  // Keeps the values in page order and with their duplicates, because the sort test judges the
  // order of the records by them.
  std::vector<std::string> years;
  const std::string mark = "<span class=\"year\">";
  for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
    at += mark.size();
    years.push_back(page.substr(at, page.find('<', at) - at));
  }
  return years;
}

TEST_F(RecordPages, SearchAndPageThroughTwelveRecords) {
  std::string page = Post(
                         "qx.nextform=results.htm&QX.DBID.P=MARCS&QX.RECORD.HOWMANY.P=5"
                         "&qx.search.value.p=PY+%3E+1978")
                         .body;
  EXPECT_NE(std::string::npos, page.find("Records 1 to 5 of 12")) << page;
  // The pattern leaves out the closing bracket, so list items that carry further attributes are
  // counted too.
  EXPECT_EQ(5u, Occurrences(page, "<li class=\"record\""));
  // Each step starts where the last one ended. From 1 to 5, NEXT gives 6 to 10, then 11 to 12, as
  // only two are left. A further NEXT stays on the last record, 12. PREVIOUS goes back five from
  // there, to 7, and shows 7 to 11; FIRST returns to the start.
  const struct {
    const char* action;
    const char* shows;
    std::size_t records;
  } steps[] = {
      {"RECORD.NEXT", "Records 6 to 10 of 12", 5},  {"RECORD.NEXT", "Records 11 to 12 of 12", 2},
      {"RECORD.NEXT", "Records 12 to 12 of 12", 1}, {"RECORD.PREVIOUS", "Records 7 to 11 of 12", 5},
      {"RECORD.FIRST", "Records 1 to 5 of 12", 5},
  };
  for (const auto& s : steps) {
    // Only the action is sent; the search, the page size and the position come from the session.
    page = Post(std::string("qx.nextform=results.htm&ACTION=") + s.action).body;
    EXPECT_NE(std::string::npos, page.find(s.shows)) << s.action << "\n" << page;
    EXPECT_EQ(s.records, Occurrences(page, "<li class=\"record\"")) << s.action;
  }
}

TEST_F(RecordPages, SortUpAndDownAndEachRefusal) {
  // Twenty records a page puts all 12 hits on one page, so the order of the whole set can be
  // checked at once.
  Post(
      "qx.nextform=results.htm&QX.DBID.P=MARCS&QX.RECORD.HOWMANY.P=20"
      "&qx.search.value.p=PY+%3E+1978");
  std::string up = Post(
                       "qx.nextform=results.htm&qx.record.sortrecords.p=sort"
                       "&qx.record.sortfields.p=PY&qx.record.sortrecords.order.p=ASCENDING")
                       .body;
  EXPECT_NE(std::string::npos, up.find("sorted by PY")) << up;
  std::vector<std::string> years = Years(up);
  // Without this count an empty list would pass the check below, since it is sorted by definition.
  ASSERT_EQ(12u, years.size()) << up;
  // The years are compared as text, which for four-digit years gives the same order as comparing
  // numbers. Equal neighbours are allowed.
  EXPECT_TRUE(std::is_sorted(years.begin(), years.end()));
  // No sort field is sent here: PY is kept from the request before. The label setting makes the
  // page write the field as both its code and its long name.
  std::string down = Post(
                         "qx.nextform=results.htm&qx.record.sortrecords.p=sort"
                         "&qx.record.sortrecords.order.p=DESCENDING&qx.record.labels.p=BOTH")
                         .body;
  EXPECT_NE(std::string::npos, down.find("sorted by PY - Publication Year")) << down;
  years = Years(down);
  // Reading from the end, a descending list must be ascending.
  EXPECT_TRUE(std::is_sorted(years.rbegin(), years.rend()));
  // Sending the field empty clears the stored one while sorting stays switched on, so the page has
  // to say why it cannot sort.
  std::string noField = Post("qx.nextform=results.htm&qx.record.sortfields.p=").body;
  EXPECT_NE(std::string::npos, noField.find("(invalid sort field)")) << noField;
  // The set holds 12 records and the limit is 12, so a set that just reaches the limit is already
  // refused.
  std::string tooMany = Post(
                            "qx.nextform=results.htm&qx.record.sortfields.p=PY"
                            "&qx.record.sortlimit.p=12")
                            .body;
  EXPECT_NE(std::string::npos, tooMany.find("(too many to sort)")) << tooMany;
  // An empty value switches sorting off, and the page must then drop its sort line altogether.
  std::string off = Post("qx.nextform=results.htm&qx.record.sortrecords.p=").body;
  EXPECT_EQ(std::string::npos, off.find("sorted by")) << off;
}

TEST_F(RecordPages, SearchedWordsAreHighlightedAndTermsLinkToASearch) {
  std::string page =
      Post("qx.nextform=results.htm&QX.DBID.P=MARCS&qx.search.value.p=computer").body;
  EXPECT_NE(std::string::npos, page.find("<b>computer</b>")) << page;
  // The full record, with long labels: the author links to a search for
  // the author.
  std::string full =
      Page("record.htm",
           "qx.url.p=I(MARCS)J(1)&qx.record.source.p=_HOTLINK&qx.record.labels.p=LONG")
          .body;
  EXPECT_NE(std::string::npos, full.find("<font size=-1>Title: </font>")) << full;
  // The pattern is written the way the page source has it, with &amp; between the parameters.
  const std::string link = "qx.nextform=recmain.htm&amp;qx.dbid.p=";
  std::size_t at = full.find(link);
  ASSERT_NE(std::string::npos, at) << full;
  // From the middle of the link the search goes back to where its address begins. This link writes
  // HREF in capitals, and find is case-sensitive.
  std::size_t start = full.rfind("HREF=\"", at) + 6;
  std::string href = full.substr(start, full.find('"', start) - start);
  std::string target;
  // Decodes in a single pass: on a match, i moves on by 4 and the loop adds 1, which skips the
  // five characters of &amp;. Output is never read again, so "&amp;lt;" becomes "&lt;" and stays
  // so.
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href.compare(i, 5, "&amp;") == 0) {
      target += '&';
      i += 4;
    } else {
      target += href[i];
    }
  }
  std::string found = Get("/" + target).body;
  // The results page repeats the query it ran, which shows that the link searched for the whole
  // name as a phrase and only in the author field.
  EXPECT_NE(std::string::npos, found.find("found by <q>'Jack Collins' in AU</q>"))
      << target << "\n"
      << found.substr(found.find("<main"));
  EXPECT_NE(std::string::npos, found.find("class=\"record\"")) << found;
}

TEST_F(RecordPages, TheDatabaseInformationPage) {
  // The database is named in the request itself, as no search has chosen one in this session yet.
  std::string page = Page("dbinfo.htm", "QX.DBID.P=MARCS").body;
  EXPECT_NE(std::string::npos, page.find("<H3>MARC Sample Records (Library of Congress)</H3><P>"))
      << page;
  EXPECT_NE(std::string::npos, page.find("<A NAME=\"description\"></A>")) << page;
  EXPECT_NE(std::string::npos,
            page.find("A sample of Library of Congress catalogue records on many subjects."))
      << page;
  EXPECT_NE(std::string::npos, page.find("Dates covered: 1953-1991"))
      << page.substr(page.find("<main"));
}

}  // namespace
