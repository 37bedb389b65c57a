// The default site as the demo sets it up: scripts/demo.sh prepares a private
// run directory (programs, configuration, templates, documents, databases,
// local accounts), the real nimbald serves it on a port the kernel chooses,
// and the test talks HTTP to it as a browser would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;
const char* const kDatabases[] = {"loc.qdb", "opera.qdb", "marcs.qdb", "texts.qdb"};

// Runs the demo set-up into `runDir`; the script's status and output.
e2e::RunResult SetUpRunDirectory(const std::string& runDir) {
  return e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                            "--run-dir", runDir, "--port", "0", "--setup-only"}},
                  120000);
}

long long ModificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The demo account's password as the set-up prints it.
std::string DemoPassword(const std::string& output) {
  const std::string lead = "log in as \"demo\" with the password ";
  std::size_t at = output.find(lead);
  if (at == std::string::npos) return "";
  at += lead.size();
  return output.substr(at, output.find('\n', at) - at);
}

// True when the page shows a macro call or a protocol marker it should not.
bool ShowsMachinery(const std::string& page) {
  for (const char* marker : {"QX_MACRO", "qx_macro", "QX_BLOCK", "QXMSG"}) {
    if (page.find(marker) != std::string::npos) return true;
  }
  return false;
}

class DemoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = dir_.File("run");
    e2e::RunResult setup = SetUpRunDirectory(run_);
    ASSERT_EQ(0, setup.status) << setup.output;
    password_ = DemoPassword(setup.output);
    ASSERT_FALSE(password_.empty()) << setup.output;
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
  }

  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  static std::string UserNumber(const std::string& page) {
    const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    std::size_t at = page.find(field);
    if (at == std::string::npos) return "";
    at += field.size();
    std::size_t end = page.find_first_not_of("0123456789", at);
    if (end == std::string::npos || end == at || page.compare(end, 2, "\">") != 0) return "";
    return page.substr(at, end - at);
  }
  std::string Page(const std::string& user, const std::string& form) {
    return Get("/?qx.usernumber.p=" + user + "&url=yes&qx.nextform=" + form).body;
  }
  // A new session's user number, from the login page.
  std::string NewUser() { return UserNumber(Page(UserNumber(Get("/").body), "login.htm")); }
  // The page the login form leads to, for `user` (a session) logging in.
  std::string LogIn(const std::string& user, const std::string& name, const std::string& password,
                    const std::string& extra = "") {
    return Post("qx.usernumber.p=" + user +
                "&QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
                "&QX.USERNAME=" +
                name + "&QX.PASSWORD=" + password + extra)
        .body;
  }
  // Adds a local account with qdbd, as an administrator would.
  void AddAccount(const std::string& name, const std::vector<std::string>& options) {
    std::string file = dir_.File("pw");
    ASSERT_TRUE(e2e::WriteFile(file, "right-pw\n", 0600));
    std::vector<std::string> argv = {
        e2e::BinDir() + "/qdbd", "user", "add", run_ + "/accounts", name, "--password-file", file};
    argv.insert(argv.end(), options.begin(), options.end());
    e2e::RunResult r = e2e::Run({.argv = argv});
    ASSERT_EQ(0, r.status) << r.output;
    ::unlink(file.c_str());
  }

  e2e::TempDir dir_;
  std::string run_;
  std::string password_;
  e2e::Process daemon_;
  int port_ = 0;
};

TEST_F(DemoSite, StartPageIsTheWelcomePageOfANewSession) {
  e2e::Answer start = Get("/");
  EXPECT_EQ("HTTP/1.0 200 OK", start.statusLine);
  EXPECT_EQ(0u, start.header.find("Date: ")) << start.header;
  EXPECT_EQ("text/html", e2e::HeaderValue(start, "Content-type"));
  EXPECT_NE(std::string::npos, start.body.find("<title>Nimbal - Welcome</title>")) << start.body;
  EXPECT_NE(std::string::npos, start.body.find("href=\"/nimbal.css\"")) << start.body;
  // A page of today's web: its document type, language, character set,
  // viewport and main landmark.
  EXPECT_EQ(0u, start.body.find("<!DOCTYPE html>\n<html lang=\"en\">")) << start.body;
  for (const char* part :
       {"<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<main id=\"main\">"}) {
    EXPECT_NE(std::string::npos, start.body.find(part)) << part;
  }
  EXPECT_NE(std::string::npos,
            start.body.find("<INPUT TYPE=\"HIDDEN\" NAME=\"QX.THISFORM\" VALUE=\"welcome.htm\">"))
      << start.body;
  EXPECT_FALSE(ShowsMachinery(start.body)) << start.body;
  std::string user = UserNumber(start.body);
  ASSERT_FALSE(user.empty()) << start.body;
  // The links carry the session, so the next page belongs to the same user.
  EXPECT_NE(std::string::npos,
            start.body.find("?qx.usernumber.p=" + user + "&url=yes&qx.nextform=help.htm"))
      << start.body;
}

TEST_F(DemoSite, StaticDocumentsComeFromTheSiteDocuments) {
  struct Case {
    const char* path;
    const char* type;
    const char* file;
  };
  for (const Case& c :
       {Case{"/nimbal.css", "text/css", "nimbal.css"}, Case{"/index.htm", "text/html", "index.htm"},
        Case{"/helpblnk.gif", "image/gif", "helpblnk.gif"}}) {
    SCOPED_TRACE(c.path);
    e2e::Answer answer = Get(c.path);
    std::string file = e2e::ReadFile(std::string(kSourceDir) + "/site/htdocs/" + c.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ("HTTP/1.0 200 OK", answer.statusLine);
    EXPECT_EQ(c.type, e2e::HeaderValue(answer, "Content-type"));
    EXPECT_EQ(std::to_string(file.size()), e2e::HeaderValue(answer, "Content-length"));
    EXPECT_EQ(file, answer.body);
  }
  // What the site does not hold, or what its media types do not name, is not served.
  for (const char* path :
       {"/nothere.htm", "/nimbald.cfg", "/../nimbal_user.cfg", "/templates/welcome.htm"}) {
    EXPECT_EQ("HTTP/1.0 404 Not Found", Get(path).statusLine) << path;
  }
}

// Site directories live below "sites": the daemon's other directories
// (state files, templates, databases) cannot be named as one.
TEST_F(DemoSite, OnlySiteDirectoriesStartSessions) {
  for (const char* directory : {"state", "templates", "databases", "htdocs"}) {
    e2e::Answer answer = Get(std::string("/") + directory + "/?qx.nextform=welcome.htm");
    EXPECT_EQ("HTTP/1.0 404 Not Found", answer.statusLine) << directory << ": " << answer.body;
  }
  EXPECT_NE(std::string::npos,
            e2e::ReadFile(run_ + "/nimbald.log").find("Invalid directory (GET /state/"));
}

// The pages a page leads to: the values of "qx.nextform" in its links
// ("qx.nextform=x.htm") and hidden fields ("qx.nextform" VALUE="x.htm").
std::vector<std::string> NextForms(const std::string& page) {
  static const char kNameChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.";
  std::vector<std::string> forms;
  for (const std::string lead : {"qx.nextform=", "qx.nextform\" value=\""}) {
    for (std::size_t at = page.find(lead); at != std::string::npos; at = page.find(lead, at)) {
      at += lead.size();
      std::size_t end = page.find_first_not_of(kNameChars, at);
      if (end == std::string::npos) end = page.size();
      if (end > at) forms.push_back(page.substr(at, end - at));
    }
  }
  return forms;
}

// Every page reachable from the start page through its links and forms is a
// page of the site: no missing template, no error form, no raw macro call.
TEST_F(DemoSite, EveryLinkLeadsToAPageOfTheSite) {
  std::string start = Get("/").body;
  std::string user = UserNumber(start);
  ASSERT_FALSE(user.empty()) << start;
  std::set<std::string> seen = {"welcome.htm"};
  std::deque<std::pair<std::string, std::string>> pages = {{"welcome.htm", start}};
  while (!pages.empty()) {
    auto [form, page] = pages.front();
    pages.pop_front();
    SCOPED_TRACE(form);
    EXPECT_EQ(std::string::npos, page.find("Your request could not be completed")) << page;
    EXPECT_EQ(std::string::npos, page.find("no template file found")) << page;
    EXPECT_FALSE(ShowsMachinery(page)) << page;
    EXPECT_NE(std::string::npos, page.find("</html>")) << page;
    for (const std::string& next : NextForms(page)) {
      // Logging out ends the session; it is checked on its own below.
      if (next == "logout.htm" || !seen.insert(next).second) continue;
      pages.emplace_back(next, Page(user, next));
    }
  }
  for (const char* expected :
       {"login.htm", "help.htm", "about.htm", "copyright.htm", "dblist.htm"}) {
    EXPECT_TRUE(seen.count(expected)) << expected;
  }
}

TEST_F(DemoSite, FixedPagesSayWhatHappened) {
  std::string user = UserNumber(Get("/").body);
  ASSERT_FALSE(user.empty());
  struct Case {
    const char* form;
    const char* text;
  };
  const Case cases[] = {
      {"about.htm", "Opera Collection"},
      {"about.htm", "Coastal Notes"},
      // Without a login the pages that need one show the login form.
      {"dblist.htm", "Please give the user name and password"},
      {"fields.htm", "Please give the user name and password"},
      {"search.htm", "Please give the user name and password"},
      {"nosuch.htm", "no template file found, name:nosuch.htm"},
      {"..%2Fnimbald.cfg", "The page you asked for is not part of this site."},
      {"DatabaseCopyright",
       "<INPUT TYPE=\"hidden\" NAME=\"Return to records page\" VALUE=\"results.htm "
       "action='record.again'\">"},
      {"copyright.htm", "licensed to your library"},
  };
  for (const Case& c : cases) {
    std::string page = Page(user, c.form);
    EXPECT_NE(std::string::npos, page.find(c.text)) << c.form << ": " << page;
    EXPECT_FALSE(ShowsMachinery(page)) << c.form << ": " << page;
  }
  // Error texts are shown escaped: markup in a page name stays text.
  std::string page = Page(user, "%3Cb%3Ex.htm");
  EXPECT_NE(std::string::npos, page.find("name:&lt;b&gt;x.htm")) << page;
}

// The checkbox of a database in the list, by its identifier.
std::string Choice(const std::string& id) { return "name=\"QX.DBID.P.\" value=\"" + id + "\""; }

TEST_F(DemoSite, TheDemoAccountLogsInAndSeesTheDatabaseTree) {
  std::string user = NewUser();
  ASSERT_FALSE(user.empty());
  std::string list = LogIn(user, "demo", password_);
  EXPECT_NE(std::string::npos, list.find("<h1>Choose databases</h1>")) << list;
  for (const char* id : {"OPERA", "MARCS", "TEXTS"}) {
    EXPECT_NE(std::string::npos, list.find(Choice(id))) << id << "\n" << list;
  }
  // The Library of Congress databases sit one level below their heading.
  std::size_t heading = list.find("<strong class=\"heading\">Library of Congress samples</strong>");
  ASSERT_NE(std::string::npos, heading) << list;
  EXPECT_LT(heading, list.find(Choice("OPERA")));
  EXPECT_NE(std::string::npos, list.find("<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>", heading));
  EXPECT_NE(std::string::npos, list.find("SRC=\"/helpblnk.gif\""));
  EXPECT_FALSE(ShowsMachinery(list)) << list;

  // The session keeps its state in files; the password is not in them in the clear.
  const std::string stateFile = run_ + "/state/partial.0." + user + ".state";
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return e2e::ReadFile(stateFile).find("QX.USERNAME=demo") != std::string::npos; },
      10000))
      << e2e::ReadFile(stateFile);
  EXPECT_EQ(std::string::npos, e2e::ReadFile(stateFile).find(password_));

  std::string bye = Page(user, "logout.htm");
  EXPECT_NE(std::string::npos, bye.find("You have logged out")) << bye;
  EXPECT_FALSE(ShowsMachinery(bye)) << bye;
  EXPECT_TRUE(e2e::WaitFor(
      [&] { return e2e::ReadFile(stateFile).find("QX.USERNAME=demo") == std::string::npos; },
      10000))
      << e2e::ReadFile(stateFile);
}

// Every outcome of a login against the local accounts, with its page. Runs
// of blanks become one in the pages (qx.compressWhiteSpace).
TEST_F(DemoSite, EachLoginOutcomeHasItsPage) {
  AddAccount("gone", {"--disable"});
  AddAccount("old", {"--expires", "2001-01-01"});
  const struct {
    const char* name;
    const char* password;
    const char* shown;
  } kCases[] = {
      {"demo", "wrong-pw", "Invalid User. Please try again."},
      {"nobody", "right-pw", "Invalid User. Please try again."},
      {"", "", "No Username Supplied"},
      {"gone", "right-pw", "Server local Account gone is disabled."},
      {"old", "right-pw", "Server local Account old has expired."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string page = LogIn(NewUser(), c.name, c.password);
    EXPECT_NE(std::string::npos, page.find("<h1>Log in</h1>")) << page;
    EXPECT_NE(std::string::npos, page.find(c.shown)) << page;
    EXPECT_EQ(std::string::npos, page.find(Choice("OPERA"))) << page;
  }
}

TEST_F(DemoSite, AnExpiredPasswordIsChangedOnItsPage) {
  AddAccount("stale", {"--expire-password"});
  std::string user = NewUser();
  std::string form = LogIn(user, "stale", "right-pw");
  EXPECT_NE(std::string::npos, form.find("<h1>Your password has expired</h1>")) << form;
  EXPECT_NE(std::string::npos, form.find("Your Password has Expired.")) << form;
  EXPECT_NE(std::string::npos, form.find("Server: local")) << form;

  // Two different new passwords change nothing.
  std::string again = Post("qx.usernumber.p=" + user +
                           "&qx.nextform=dblist.htm&qx.exppw.tried=1&qx.password.new=fresh-pw-1"
                           "&qx.password.confirm=fresh-pw-2")
                          .body;
  EXPECT_NE(std::string::npos, again.find("The new password was not taken")) << again;

  std::string list = Post("qx.usernumber.p=" + user +
                          "&qx.nextform=dblist.htm&qx.exppw.tried=1&qx.password.new=fresh-pw-1"
                          "&qx.password.confirm=fresh-pw-1")
                         .body;
  EXPECT_NE(std::string::npos, list.find(Choice("OPERA"))) << list;
  // The new password holds for the next login, and for this session's
  // later processes: the state keeps it (encrypted), not the old one.
  EXPECT_NE(std::string::npos, LogIn(NewUser(), "stale", "fresh-pw-1").find(Choice("OPERA")));
  // The session's process ends; the next page comes from a new one, which
  // logs in with what the state holds.
  e2e::HttpExchange(port_, "GET /?qx.usernumber.p=" + user + "&QX.STOP_PROCESS=1 HTTP/1.0\r\n\r\n",
                    2000);
  EXPECT_TRUE(e2e::WaitFor(
      [&] { return Page(user, "dblist.htm").find(Choice("OPERA")) != std::string::npos; }, 10000));
}

TEST_F(DemoSite, TheMaximumNumberOfLoginsHoldsOverSessions) {
  AddAccount("solo", {"--max-logins", "1"});
  std::string first = NewUser();
  ASSERT_NE(std::string::npos, LogIn(first, "solo", "right-pw").find(Choice("OPERA")));
  std::string refused = LogIn(NewUser(), "solo", "right-pw");
  EXPECT_NE(std::string::npos, refused.find("QDB Error: Max Users reached for account on local"))
      << refused;
  // Once the first session has logged out, the login is free again.
  ASSERT_NE(std::string::npos, Page(first, "logout.htm").find("You have logged out"));
  std::string second = NewUser();
  EXPECT_TRUE(e2e::WaitFor(
      [&] { return LogIn(second, "solo", "right-pw").find(Choice("OPERA")) != std::string::npos; },
      10000));
}

TEST_F(DemoSite, TheWordsADatabaseHoldsFindIt) {
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "demo", password_).find(Choice("OPERA")));
  std::string found = Page(user, "dblist.htm&qx.dbfind=opera");
  EXPECT_NE(std::string::npos, found.find("<th scope=\"col\">Records found</th>")) << found;
  std::size_t opera = found.find(Choice("OPERA"));
  ASSERT_NE(std::string::npos, opera) << found;
  EXPECT_NE(std::string::npos, found.find("<TD ALIGN=\"Right\" VALIGN=\"Top\">", opera));
  EXPECT_EQ(std::string::npos, found.find(Choice("TEXTS"))) << found;
  EXPECT_EQ(std::string::npos, found.find("Library of Congress samples")) << found;
  // UTF-8 both ways: the word as typed, and the record that holds it.
  std::string utf8 = Page(user, "dblist.htm&qx.dbfind=Orfe%C4%AD");
  EXPECT_NE(std::string::npos, utf8.find("Orfe\xC4\xAD")) << utf8;
  std::size_t hit = utf8.find(Choice("OPERA"));
  ASSERT_NE(std::string::npos, hit) << utf8;
  EXPECT_NE(std::string::npos, utf8.find("VALIGN=\"Top\">1</TD>", hit)) << utf8;
}

TEST_F(DemoSite, ChosenDatabasesShowTheirFieldsAndStayChosen) {
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "demo", password_).find(Choice("OPERA")));
  std::string fields = Post("qx.usernumber.p=" + user +
                            "&QX.THISFORM=dblist.htm&QX.DBID.P=&qx.dbindex.p="
                            "&QX.DBID.P.=OPERA&QX.DBID.P.=TEXTS&qx.nextform=fields.htm")
                           .body;
  EXPECT_NE(std::string::npos, fields.find("<h1>Fields of the chosen databases</h1>")) << fields;
  for (const char* part :
       {"Opera Collection (Library of Congress sample records)", "Coastal Notes",
        "<tr><td>TI</td><td>Title</td></tr>", "<OPTION VALUE=\"AU\">AU - Author</OPTION>",
        "<OPTION VALUE=\"PY,d\">PY - Publication Year</OPTION>"}) {
    EXPECT_NE(std::string::npos, fields.find(part)) << part << "\n" << fields;
  }
  EXPECT_FALSE(ShowsMachinery(fields)) << fields;
  std::string list = Page(user, "dblist.htm");
  for (const char* id : {"OPERA", "TEXTS"})
    EXPECT_NE(std::string::npos, list.find(Choice(id) + " CHECKED=\"CHECKED\"")) << id << list;
  EXPECT_EQ(std::string::npos, list.find(Choice("MARCS") + " CHECKED")) << list;
}

TEST(DemoSetUp, SecondRunKeepsSoundDatabasesAndRebuildsBrokenOnes) {
  e2e::TempDir dir;
  const std::string run = dir.File("run");
  e2e::RunResult first = SetUpRunDirectory(run);
  ASSERT_EQ(0, first.status) << first.output;
  std::vector<long long> built;
  for (const char* db : kDatabases) {
    built.push_back(ModificationTime(run + "/databases/" + db));
    EXPECT_GT(built.back(), 0) << db;
  }
  for (const char* file :
       {"nimbald.cfg", "nimbal_user.cfg", "mediatypes.cfg", "nimbal.net", "qxcore.err",
        "templates/welcome.htm", "htdocs/nimbal.css", "accounts/accounts.db"}) {
    EXPECT_TRUE(dir.Exists(std::string("run/") + file)) << file;
  }
  EXPECT_NE(std::string::npos, dir.Read("run/nimbald.cfg").find("\nwww.port=0\n"));

  e2e::RunResult second = SetUpRunDirectory(run);
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_NE(std::string::npos, second.output.find("using the databases")) << second.output;
  // Every start gives the demo account a new password.
  EXPECT_FALSE(DemoPassword(first.output).empty()) << first.output;
  EXPECT_NE(DemoPassword(first.output), DemoPassword(second.output));
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(built[i], ModificationTime(run + "/databases/" + kDatabases[i])) << kDatabases[i];
  }

  // A damaged database is found by the check and the set is built again.
  ASSERT_TRUE(dir.Write("run/databases/marcs.qdb", "not a database"));
  e2e::RunResult third = SetUpRunDirectory(run);
  ASSERT_EQ(0, third.status) << third.output;
  EXPECT_NE(std::string::npos, third.output.find("building the demo databases")) << third.output;
  EXPECT_GT(std::filesystem::file_size(run + "/databases/marcs.qdb"), 1000u);
}

// Template lookups lower-case the whole path: a page whose file name has a
// capital letter could never be found.
TEST(DemoSetUp, TemplateNamesAreLowerCase) {
  int templates = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(kSourceDir) + "/site/templates")) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) {
      return std::isupper(c);
    })) << name;
    ++templates;
  }
  EXPECT_GT(templates, 0);
}

// "./nimbal demo --with-server": the site over a primary and a backup qdbd
// holding copies of the demo databases and accounts; stopping the demo
// stops them all.
TEST(DemoSetUp, WithServerServesTheDatabasesFromTwoQdbd) {
  e2e::TempDir dir;
  const std::string run = dir.File("run");
  e2e::Process demo;
  ASSERT_TRUE(demo.Start({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh",
                                   kBinaryDir, "--run-dir", run, "--port", "0", "--with-server"},
                          .output = dir.File("demo.out")}));
  std::string port = dir.WaitForText("run/nimbald.port", 120000);
  ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir.File("demo.out"));
  std::string output = e2e::ReadFile(dir.File("demo.out"));
  std::string password = DemoPassword(output);
  ASSERT_FALSE(password.empty()) << output;
  EXPECT_NE(std::string::npos, output.find("(primary) and 127.0.0.1:")) << output;
  std::vector<int> servers;
  for (const char* role : {"primary", "backup"}) {
    std::string text = e2e::ReadFile(run + "/qdbd-" + role + "/port");
    ASSERT_FALSE(text.empty()) << role;
    servers.push_back(std::stoi(text));
  }
  auto get = [&](const std::string& target) {
    return e2e::SplitAnswer(
               e2e::HttpExchange(std::stoi(port), "GET " + target + " HTTP/1.0\r\n\r\n"))
        .body;
  };
  std::string login = get("/?qx.nextform=login.htm");
  const std::string field = "NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = login.find(field);
  ASSERT_NE(std::string::npos, at) << login;
  std::string user =
      login.substr(at + field.size(), login.find('"', at + field.size()) - at - field.size());
  std::string list = get("/?qx.usernumber.p=" + user +
                         "&qx.login.form.used.p=1&qx.nextform=dblist.htm&QX.USERNAME=demo"
                         "&QX.PASSWORD=" +
                         password);
  EXPECT_NE(std::string::npos, list.find("value=\"OPERA\"")) << list;
  EXPECT_NE(std::string::npos,
            e2e::ReadFile(run + "/qdbd-primary/qdbd.log").find("login demo: ok"));

  EXPECT_EQ(130, demo.Stop());
  for (int server : servers) EXPECT_LT(e2e::Connect(server), 0) << server;
  EXPECT_LT(e2e::Connect(std::stoi(port)), 0);
}

TEST(DemoSetUp, RefusesABadPortOrAMissingBuild) {
  e2e::TempDir dir;
  e2e::RunResult badPort =
      e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                         "--run-dir", dir.File("run"), "--port", "80;true", "--setup-only"}});
  EXPECT_EQ(2, badPort.status) << badPort.output;
  e2e::RunResult noBuild =
      e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh",
                         dir.File("nobuild"), "--run-dir", dir.File("run"), "--setup-only"}});
  EXPECT_EQ(1, noBuild.status) << noBuild.output;
  EXPECT_NE(std::string::npos, noBuild.output.find("is not built")) << noBuild.output;
  EXPECT_FALSE(dir.Exists("run"));
}

}  // namespace
