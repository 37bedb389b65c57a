// The default site as the demo sets it up: scripts/demo.sh prepares a private
// run directory (programs, configuration, templates, documents, databases),
// the real nimbald serves it on a port the kernel chooses, and the test
// talks HTTP to it as a browser would.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
const char* const kDatabases[] = {"opera.qdb", "marcs.qdb", "texts.qdb"};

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

  e2e::TempDir dir_;
  std::string run_;
  e2e::Process daemon_;
  int port_ = 0;
};

TEST_F(DemoSite, StartPageIsTheWelcomePageOfANewSession) {
  e2e::Answer start = Get("/");
  EXPECT_EQ("HTTP/1.0 200 OK", start.statusLine);
  EXPECT_EQ(0u, start.header.find("Date: ")) << start.header;
  EXPECT_EQ("text/html", e2e::HeaderValue(start, "Content-type"));
  EXPECT_NE(std::string::npos, start.body.find("<TITLE>Nimbal - Welcome</TITLE>")) << start.body;
  EXPECT_NE(std::string::npos, start.body.find("HREF=\"/nimbal.css\"")) << start.body;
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
  for (const Case& c : {Case{"/nimbal.css", "text/css", "nimbal.css"},
                        Case{"/index.htm", "text/html", "index.htm"}}) {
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
    EXPECT_EQ("", answer.statusLine) << directory << ": " << answer.body;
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
  for (const std::string lead : {"qx.nextform=", "qx.nextform\" VALUE=\""}) {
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
    EXPECT_NE(std::string::npos, page.find("</HTML>")) << page;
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
      {"dblist.htm", "coming with the search pages"},
      {"search.htm", "coming with the search pages"},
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

TEST_F(DemoSite, LoginFormLeadsOnAndLogoutForgetsTheUser) {
  std::string login = Page(UserNumber(Get("/").body), "login.htm");
  std::string user = UserNumber(login);
  ASSERT_FALSE(user.empty()) << login;
  EXPECT_NE(std::string::npos, login.find("NAME=\"QX.PASSWORD\"")) << login;
  std::string next = Post("qx.usernumber.p=" + user +
                          "&QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
                          "&QX.USERNAME=reader&QX.PASSWORD=not-in-the-clear")
                         .body;
  EXPECT_NE(std::string::npos, next.find("<H1>Choose databases</H1>")) << next;
  // The session keeps its state in files; the password is not in them in the clear.
  const std::string stateFile = run_ + "/state/partial.0." + user + ".state";
  ASSERT_TRUE(e2e::WaitFor(
      [&] { return e2e::ReadFile(stateFile).find("QX.USERNAME=reader") != std::string::npos; },
      10000))
      << e2e::ReadFile(stateFile);
  EXPECT_EQ(std::string::npos, e2e::ReadFile(stateFile).find("not-in-the-clear"));

  std::string bye = Page(user, "logout.htm");
  EXPECT_NE(std::string::npos, bye.find("You have logged out")) << bye;
  EXPECT_FALSE(ShowsMachinery(bye)) << bye;
  // After the logout the user name is gone (or the state files with it).
  EXPECT_TRUE(e2e::WaitFor(
      [&] { return e2e::ReadFile(stateFile).find("QX.USERNAME=reader") == std::string::npos; },
      10000))
      << e2e::ReadFile(stateFile);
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
  for (const char* file : {"nimbald.cfg", "nimbal_user.cfg", "mediatypes.cfg", "nimbal.net",
                           "qxcore.err", "templates/welcome.htm", "htdocs/nimbal.css"}) {
    EXPECT_TRUE(dir.Exists(std::string("run/") + file)) << file;
  }
  EXPECT_NE(std::string::npos, dir.Read("run/nimbald.cfg").find("\nwww.port=0\n"));

  e2e::RunResult second = SetUpRunDirectory(run);
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_NE(std::string::npos, second.output.find("using the databases")) << second.output;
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
