// Searching on the default site as the demo sets it up, through the real
// nimbald, nimbal_user, nimbal-db and nimbal-mail: field-limited searches
// whose counts agree with nimbal-db's own, the numbered history with
// combine, retype and remove, the separator on a database change, bad
// searches with their marked span, the thesaurus and its explode search,
// the subject index, and saved histories saved, listed, expired, rerun and
// mailed to a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;

// Returns what lies between the first `lead` at or after `from` and the next `end`. The result is
// empty when either mark is missing as well as when nothing lies between them, so callers that
// need a value check for empty. For "<q>a</q>" with the marks "<q>" and "</q>" it gives "a".
std::string Between(const std::string& text, const std::string& lead, const std::string& end,
                    std::size_t from = 0) {
  std::size_t at = text.find(lead, from);
  if (at == std::string::npos) return "";
  at += lead.size();
  std::size_t stop = text.find(end, at);
  return stop == std::string::npos ? "" : text.substr(at, stop - at);
}

// The search moves on by one character after each match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Percent-encodes text for a form body, byte by byte: "(" is 0x28 and becomes "%28", a space
// becomes "%20". The loop variable is unsigned because isalnum must not get a negative value and
// because c >> 4 has to stay within 0 to 15 as an index into the digits.
std::string Encode(const std::string& text) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Gives each test its own run directory, mail sink, daemon and logged-in session with OPERA
// chosen. Tests drive the session through Post, Choose and Search and read the answer pages with
// Hits and Labels; EngineCount supplies the expected numbers by asking nimbal-db directly.
class SearchPages : public ::testing::Test {
 protected:
  // The order matters: the set-up script creates the run directory and prints the password, the
  // mail settings are then written into that directory, and the daemon starts after that. The
  // session number must be known before the first Post, which puts it into every body.
  void SetUp() override {
    run_ = dir_.File("run");
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                           "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    // The lead text has to match the script's output word for word; the password runs to the end
    // of that line.
    password_ = Between(setup.output, "log in as \"demo\" with the password ", "\n");
    ASSERT_FALSE(password_.empty()) << setup.output;
    StartMailSink();
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    // Port 0 was asked for, so the real port is known only once nimbald.port has text in it.
    // std::stoi stops at a trailing newline.
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
    user_ = Between(Get("/").body, "NAME=\"qx.usernumber.p\" VALUE=\"", "\"");
    ASSERT_FALSE(user_.empty());
    // The password is appended without Encode, so it must hold no character with a special meaning
    // in a form body.
    Post(
        "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
        "&QX.USERNAME=demo&QX.PASSWORD=" +
        password_);
    Choose("OPERA");
  }

  void StartMailSink() {
    ASSERT_TRUE(sink_.Start(
        {.argv = {"/usr/bin/python3", std::string(kSourceDir) + "/tests/e2e/session/smtp_sink.py",
                  smtp_.Path()},
         .output = smtp_.File("sink.out")}));
    std::string port = smtp_.WaitForText("smtp.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(smtp_.File("sink.out"));
    // The port is cut at its newline so that the URL stays on one line: "2525\n" gives "2525".
    // Without a newline, find returns npos and substr keeps the whole text.
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal-mail.cfg",
                               "smtp.url=smtp://127.0.0.1:" + port.substr(0, port.find('\n')) +
                                   "\nsmtp.from=library@example.org\n",
                               0600));
    // The set-up's settings are read back and kept, with the mail setting added at the end. The
    // leading newline keeps it on a line of its own even if the file ends without one.
    std::string cfg = e2e::ReadFile(run_ + "/nimbal_user.cfg");
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal_user.cfg", cfg + "\nqx.mailcmd=1\n", 0600));
  }

  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    // The session number is prepended here, so a test changes session by changing user_. The
    // length sent below is that of the whole body, prefix included.
    std::string all = "qx.usernumber.p=" + user_ + "&" + body;
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(all.size()) + "\r\n\r\n" + all));
  }
  // Several databases are given as one comma-separated list, such as "OPERA,MARCS".
  void Choose(const std::string& ids) {
    Post("qx.nextform=fields.htm&QX.DBID.P=" + ids + "&qx.dbindex.p=");
  }
  // The search page after searching words (in a field).
  std::string Search(const std::string& words, const std::string& field = "") {
    // Only the words are encoded; the field goes in as it stands and must be a plain code such as
    // "AU".
    return Post("qx.nextform=search.htm&qx.search.words=" + Encode(words) +
                "&qx.search.field.p=" + field)
        .body;
  }
  // The count stays text, and is empty when the page has no hits element.
  static std::string Hits(const std::string& page) {
    return Between(page, "<span id=\"hits\">", "</span>");
  }
  // What nimbal-db counts for the same search.
  std::string EngineCount(const std::string& file, const std::string& query) {
    // Runs on the database file in the run directory, without going through the daemon. The count
    // is the output before " record", so the cut works for the singular and the plural alike. The
    // status check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    e2e::RunResult r = e2e::Run(
        {.argv = {e2e::BinDir() + "/nimbal-db", "search", run_ + "/databases/" + file, query}});
    EXPECT_EQ(0, r.status) << r.output;
    return r.output.substr(0, r.output.find(" record"));
  }
  // The labels of the history table, newest first.
  static std::string Labels(const std::string& page) {
    // Each label is followed by a blank, so three searches give "#3 #2 #1 " and a page without
    // history rows gives an empty string.
    std::string out;
    std::size_t at = 0;
    const std::string lead = "<label for=\"use";
    while ((at = page.find(lead, at)) != std::string::npos) {
      at = page.find('>', at) + 1;
      out += page.substr(at, page.find('<', at) - at) + " ";
    }
    return out;
  }

  // Members are destroyed in reverse order, so the daemon and sink objects go before the
  // directories that hold their files.
  e2e::TempDir dir_;
  e2e::TempDir smtp_;
  e2e::Process sink_;
  std::string run_;
  std::string password_;
  e2e::Process daemon_;
  int port_ = 0;
  std::string user_;
};

TEST_F(SearchPages, CountsAgreeWithTheEngineForATableOfSearches) {
  struct Case {
    const char* db;
    const char* file;
    const char* words;
    const char* field;
  } cases[] = {
      {"OPERA", "opera.qdb", "opera", ""},
      {"OPERA", "opera.qdb", "verdi", "AU"},
      {"OPERA", "opera.qdb", "operas", "SU"},
      {"OPERA", "opera.qdb", "excerpts", "TI"},
      {"OPERA", "opera.qdb", "opera AND italy", ""},
      {"OPERA", "opera.qdb", "opera NOT verdi", ""},
      {"OPERA", "opera.qdb", "compos*", ""},
      {"MARCS", "marcs.qdb", "history", ""},
      {"MARCS", "marcs.qdb", "united states", "SU"},
      {"MARCS", "marcs.qdb", "PY > 1980", ""},
      {"MARCS", "marcs.qdb", "congress OR library", "TI"},
  };
  for (const Case& c : cases) {
    Choose(c.db);
    std::string page = Search(c.words, c.field);
    // The parentheses make the field apply to the whole search: "congress OR library" with TI
    // becomes "(congress OR library) in TI".
    std::string query = *c.field ? "(" + std::string(c.words) + ") in " + c.field : c.words;
    std::string hits = Hits(page);
    EXPECT_FALSE(hits.empty()) << query << page.substr(0, 2000);
    EXPECT_EQ(EngineCount(c.file, query), hits) << query;
  }
}

TEST_F(SearchPages, TheHistoryIsNumberedAndCombinedRetypedAndRemoved) {
  Search("opera");
  Search("verdi", "AU");
  std::string page = Search("excerpts");
  EXPECT_EQ("#3 #2 #1 ", Labels(page));
  EXPECT_NE(std::string::npos, page.find("<td class=\"searchtext\">(verdi) in AU</td>")) << page;

  // "%23" is an encoded "#", so the ticked boxes are those of #1 and #2. Combining runs a new
  // search, which becomes #4.
  page = Post(
             "qx.nextform=search.htm&qx.searchhistory.use%231=on&qx.searchhistory.use%232=on"
             "&qx.searchhistory.operator=COMBINE&qx.searchhistory.logical.operator=AND")
             .body;
  EXPECT_EQ("#4 #3 #2 #1 ", Labels(page));
  EXPECT_NE(std::string::npos, page.find("found by <q>#1 AND #2</q>")) << page;
  EXPECT_EQ(EngineCount("opera.qdb", "opera AND (verdi in AU)"), Hits(page));

  // Retyping puts the joined texts of #1 and #3 into the search box without running them, so the
  // history still ends at #4.
  page = Post(
             "qx.nextform=search.htm&qx.searchhistory.use%231=on&qx.searchhistory.use%233=on"
             "&qx.searchhistory.operator=RETYPE&qx.searchhistory.logical.operator=OR")
             .body;
  EXPECT_NE(std::string::npos, page.find("value=\"opera OR excerpts\"")) << page;
  EXPECT_EQ("#4 #3 #2 #1 ", Labels(page));

  // Removing #1 renumbers the rest: #2 becomes #1, #3 becomes #2 and #4 becomes #3. The combined
  // search "#1 AND #2" has to stay valid, so the removed search is written out in it and the other
  // reference follows its new number: "(opera) AND #1".
  page = Post(
             "qx.nextform=history.htm&qx.searchhistory.use%231=on"
             "&qx.searchhistory.operator=REMOVE")
             .body;
  EXPECT_EQ("#3 #2 #1 ", Labels(page));
  EXPECT_NE(std::string::npos, page.find("<td class=\"searchtext\">(opera) AND #1</td>")) << page;
}

TEST_F(SearchPages, ADatabaseChangeAddsOneSeparator) {
  Search("opera");
  Choose("MARCS");
  // MARCS is chosen and a page shown, but nothing is searched before the next change. The two
  // changes together must leave one separator, not two.
  std::string page = Post("qx.nextform=search.htm").body;
  Choose("OPERA,MARCS");
  page = Search("history");
  EXPECT_EQ(1u, Occurrences(page, "<tr class=\"separator\">")) << page;
  EXPECT_NE(std::string::npos, page.find("Searches and records below from: Opera Collection"))
      << page;
  EXPECT_EQ("#2 #1 ", Labels(page));
}

TEST_F(SearchPages, ABadSearchShowsItsFaultMarkedAndEscaped) {
  std::string page = Search("opera AND (<script>");
  EXPECT_NE(std::string::npos, page.find("id=\"searcherror\"")) << page;
  EXPECT_EQ(std::string::npos, page.find("<script>")) << page;
  std::string query = Between(page, "<p class=\"query\">", "</p>");
  EXPECT_NE(std::string::npos, query.find("<B>")) << query;
  // The mark itself is real markup, while the user's characters inside and after it are escaped.
  EXPECT_EQ("opera AND (<B>&lt;</B>script&gt;", query);
  // A failed search takes no number in the history.
  EXPECT_EQ("", Labels(page));
  page = Search("opera", "XX");
  EXPECT_NE(std::string::npos, page.find("id=\"searcherror\"")) << page;
  EXPECT_NE(std::string::npos, page.find("value=\"Not a valid field in the database\"")) << page;
}

TEST_F(SearchPages, TheThesaurusLeadsToTermsAndTheirSearches) {
  std::string list = Post("qx.nextform=thesaurus.htm&qx.thesaurus.word.p=operas").body;
  EXPECT_NE(std::string::npos, list.find("<A name=\"word\">operas</A>")) << list;
  EXPECT_NE(std::string::npos, list.find(">Operas -- Excerpts</A>")) << list;
  std::string term = Post("qx.nextform=thesterm.htm&qx.thesaurus.term.p=Operas").body;
  EXPECT_NE(std::string::npos, term.find("<h1 id=\"term\">Operas</h1>")) << term;
  EXPECT_NE(std::string::npos, term.find(">Operas -- Excerpts</a>")) << term;
  std::string one = Search("'operas-'", "SU");
  std::string all = Search("('operas-' OR 'operas-excerpts') in SU");
  EXPECT_EQ(EngineCount("opera.qdb", "('operas-') in SU"), Hits(one));
  // Adding a term with OR can only keep or raise the count. The counts are compared as numbers,
  // since as text "10" would sort before "9".
  EXPECT_GE(std::stoi(Hits(all)), std::stoi(Hits(one)));
  // The explode link of the term page carries that kind of search.
  std::string link = Between(term, "id=\"explodeterm\" href=\"", "\"");
  ASSERT_FALSE(link.empty()) << term;
  // Get adds no session number, so the link is followed just as the term page wrote it.
  std::string exploded = Get("/" + link).body;
  EXPECT_FALSE(Hits(exploded).empty()) << exploded.substr(0, 3000);
}

TEST_F(SearchPages, TheSubjectIndexLinksTermsToTheirDatabase) {
  std::string page = Post("qx.nextform=permuted.htm&qx.perm.word.p=opera").body;
  EXPECT_NE(std::string::npos, page.find("<LI>opera<UL>")) << page;
  EXPECT_NE(std::string::npos, page.find("qx.dbid.p=OPERA")) << page;
  // This request names no word, so the next page depends on the place in the index that the
  // session remembers.
  std::string next = Post("qx.nextform=permuted.htm&qx.perm.ACTION=PERM.NEXT").body;
  EXPECT_EQ(std::string::npos, next.find("<LI>opera<UL>")) << next;
}

TEST_F(SearchPages, SavedHistoriesAreSavedListedExpiredRerunAndMailed) {
  Search("opera");
  Search("verdi", "AU");
  const std::string address = "qx.email.p=reader%40example.org";
  // The address is given once here; the two saves that follow leave it out and rely on the session
  // to hold it.
  Post("qx.nextform=savedhist.htm&" + address);
  Post(
      "qx.nextform=savedhist.htm&qx.hist.action=SAVE&qx.history.descrip.p=Old"
      "&Month=March&Day=5&Year=2000");
  std::string page = Post(
                         "qx.nextform=savedhist.htm&qx.hist.action=SAVE"
                         "&qx.history.descrip.p=Verdi+operas&Month=December&Day=31&Year=2099")
                         .body;
  EXPECT_NE(std::string::npos, page.find("<td class=\"histdesc\">Old</td><td>Expired</td>"))
      << page;
  EXPECT_NE(std::string::npos,
            page.find("<td class=\"histdesc\">Verdi operas</td><td>December 31 2099</td>"))
      << page;
  // The file lies in the account's folder and is named after the address, with "@" turned into
  // "_". An entry holds its title, its expiry date and then its searches, oldest first.
  std::string file = e2e::ReadFile(run_ + "/histories/demo/reader_example.org");
  EXPECT_NE(std::string::npos, file.find("[Verdi operas]\n(12/31/2099)\nopera\n (verdi) in AU\n"))
      << file;

  // A new session reruns it.
  std::string other = Between(Get("/").body, "NAME=\"qx.usernumber.p\" VALUE=\"", "\"");
  // From here on user_ is the new session, so Post and Choose act on it. It must log in and choose
  // a database of its own before the rerun.
  std::swap(other, user_);
  Post(
      "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
      "&QX.USERNAME=demo&QX.PASSWORD=" +
      password_);
  Choose("OPERA");
  page =
      Post("qx.nextform=history.htm&" + address + "&qx.hist.action=RERUN&qx.history.position.p=1")
          .body;
  // The new session has not searched yet, so both rows come from the rerun.
  EXPECT_EQ("#2 #1 ", Labels(page)) << page;
  EXPECT_NE(std::string::npos, page.find("<td class=\"searchtext\">(verdi) in AU</td>")) << page;

  std::string done = Post(
                         "qx.nextform=mailhist.htm&qx.output=MAIL"
                         "&qx.export.mailto.p=reader%40example.org"
                         "&qx.export.subject.p=Your+search+history")
                         .body;
  // The mail is read from the sink's directory, where the first message appears as mail-1.txt; the
  // wait allows for it arriving after the page.
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  EXPECT_NE(std::string::npos, mail.find("X-RcptTo: reader@example.org")) << mail;
  EXPECT_NE(std::string::npos, mail.find("#2 (verdi) in AU")) << mail;

  // A name that would leave the user's folder is refused.
  page = Post(
             "qx.nextform=savedhist.htm&qx.email.p=..&qx.hist.action=SAVE"
             "&qx.history.descrip.p=x")
             .body;
  // Used as a file name, ".." would turn histories/demo/.. into the histories folder itself.
  EXPECT_NE(std::string::npos, page.find("That e-mail address cannot name a history file."))
      << page;
}

}  // namespace
