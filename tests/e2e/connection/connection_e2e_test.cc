// The default site over two database servers, end to end: nimbald, the
// session processes, a primary and a backup qdbd over copies of the demo
// databases and accounts, and a real SMTP server for the broken-connection
// mail. The test talks HTTP to the daemon as a browser would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/server/ServerFixture.h"
#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// Builds a whole site in scratch directories for each test and then drives it over HTTP, checking
// the pages, the mails and the logs. SetUp works from the bottom up: demo files and accounts, two
// copies served by two servers, the mail sink, the settings that hold their addresses, and last
// the daemon that reads them. The tests then go through NewUser, LogIn, Choose and Page. The user
// number is all that ties one request to the next, so a new number means a new session.
const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;

// Ends with the closing quote of the value, so a longer id does not match and a test can append
// what must follow, such as the CHECKED attribute.
std::string Choice(const std::string& id) { return "name=\"QX.DBID.P.\" value=\"" + id + "\""; }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ServerSite : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = dir_.File("run");
    // The script fills the run directory with what the rest of SetUp builds on: databases,
    // accounts, both configuration files and the daemon's program. The port is given as 0; the
    // real one is read from nimbald.port below.
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                           "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    // Each account but `reader` stands for one login outcome. They all get the same password and
    // must be added before accounts.db is copied below, or the servers would not know them.
    for (const auto& [name, options] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"reader", {}},
             {"gone", {"--disable"}},
             {"old", {"--expires", "2001-01-01"}},
             {"stale", {"--expire-password"}},
             {"solo", {"--max-logins", "1"}}}) {
      std::vector<std::string> args = {"user", "add", run_ + "/accounts", name};
      args.insert(args.end(), options.begin(), options.end());
      e2e::RunResult r = e2e::Admin(args, "right-pw");
      ASSERT_EQ(0, r.status) << r.output;
    }
    // The role serves as directory name, as the server's own name in messages and as the key
    // LoginsOn takes. Each server has its own copies, so the two share no files, and the same
    // accounts on both let a session log in again after a switch.
    for (const char* role : {"primary", "backup"}) {
      std::string dir = dir_.File(role);
      ASSERT_TRUE(dir_.MakeDirectory(role));
      for (const auto& entry : std::filesystem::directory_iterator(run_ + "/databases")) {
        if (entry.path().extension() == ".qdb")
          std::filesystem::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
      }
      std::filesystem::copy_file(run_ + "/accounts/accounts.db", dir + "/accounts.db");
      ASSERT_EQ(0, e2e::Admin({"set", dir, "name", role}).status);
    }
    // The servers start once their files and names are in place, and before the settings are
    // written, because Address() goes into those.
    ASSERT_TRUE(primary_.Start(dir_.File("primary")));
    ASSERT_TRUE(backup_.Start(dir_.File("backup")));

    ASSERT_TRUE(sink_.Start(
        {.argv = {"/usr/bin/python3", std::string(kSourceDir) + "/tests/e2e/session/smtp_sink.py",
                  smtp_.Path()},
         .output = smtp_.File("sink.out")}));
    std::string smtpPort = FirstLine(smtp_.WaitForText("smtp.port", 20000));
    ASSERT_FALSE(smtpPort.empty()) << e2e::ReadFile(smtp_.File("sink.out"));
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal-mail.cfg", "smtp.url=smtp://127.0.0.1:" + smtpPort +
                                                              "\nsmtp.from=nimbal@example.org\n"));
    // The added text begins with a line break in case the demo's file does not end in one. The
    // directory mytemplates is named first; it holds the account.htm written next.
    std::string settings = e2e::ReadFile(run_ + "/nimbal_user.cfg") +
                           "\nQDB.QDBCLIENT=1\nQDB.QDBONLY=1\nQDB.TIMEOUT=5\n"
                           "qx.qdb.serveraddress=" +
                           primary_.Address() +
                           "\n"
                           "qx.qdb.backup.serveraddress=" +
                           backup_.Address() +
                           "\n"
                           "qx.qdb.emergency.mailto=admin@example.org\nqx.mailcmd=1\n"
                           "www.connection.template_directory=mytemplates,templates\n";
    // A label stands before each value and a space or the closing tag after it, so a test can
    // match a value whole. The server.list macro fills the variable `servers`, so it must stand
    // before the macro that prints it.
    ASSERT_TRUE(dir_.Write(
        "run/mytemplates/account.htm",
        "<html>COST=[QX_MACRO]qx.admin.total.cost[/QX_MACRO] "
        "BALANCE=[QX_MACRO]qx.admin.balance[/QX_MACRO] "
        "ABSTRACTS=[QX_MACRO]QX.OPENED.DBS.HASUBP[/QX_MACRO] "
        "NAME=[QX_MACRO]qx.qdb.server.name SERVERADDRESS=qx.qdb.serveraddress[/QX_MACRO] "
        "MOTD=[QX_MACRO]qx.qdb.message.of.the.day START.NEW.PARAGRAPH=\"NO\"[/QX_MACRO] "
        "[QX_MACRO]qx.qdb.server.list SERVERADDRESSLIST=\"servers\"[/QX_MACRO]"
        "LIST=[QX_MACRO]servers[/QX_MACRO]</html>\n"));
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal_user.cfg", settings));
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbald.cfg",
                               e2e::ReadFile(run_ + "/nimbald.cfg") + "\ndebug.log_forms=yes\n"));

    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
  }

  // Returns the body alone; a test that needs the headers calls HttpExchange itself. The target is
  // sent as it stands, so a caller must encode what a URL cannot hold.
  std::string Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n")).body;
  }
  // Content-Length must equal the size of the body in bytes. The body is not encoded here, so a
  // `&` or `+` inside a name or password would change its meaning.
  std::string Post(const std::string& body) {
    return e2e::SplitAnswer(
               e2e::HttpExchange(port_,
                                 "POST / HTTP/1.0\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body))
        .body;
  }
  static std::string UserNumber(const std::string& page) {
    const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    std::size_t at = page.find(field);
    if (at == std::string::npos) return "";
    at += field.size();
    return page.substr(at, page.find('"', at) - at);
  }
  // The form goes last in the URL, so a caller can hang more variables on it, as in
  // `dblist.htm&qx.dbfind=opera`.
  std::string Page(const std::string& user, const std::string& form) {
    return Get("/?qx.usernumber.p=" + user + "&url=yes&qx.nextform=" + form);
  }
  std::string NewUser() { return UserNumber(Get("/?qx.nextform=login.htm")); }
  // Returns whatever page comes back: the database list when the login is accepted, otherwise the
  // page with the refusal. The caller has to look which.
  std::string LogIn(const std::string& user, const std::string& name, const std::string& password) {
    return Post("qx.usernumber.p=" + user +
                "&QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
                "&QX.USERNAME=" +
                name + "&QX.PASSWORD=" + password);
  }
  // Takes ids split by commas and sends one QX.DBID.P. field for each: "OPERA,MARCS" becomes
  // &QX.DBID.P.=OPERA&QX.DBID.P.=MARCS. The answer is the fields page.
  std::string Choose(const std::string& user, const std::string& ids) {
    std::string body = "qx.usernumber.p=" + user + "&QX.DBID.P=&qx.dbindex.p=";
    std::size_t pos = 0;
    // The test is <= so that an empty list still passes once and sends one empty field.
    while (pos <= ids.size()) {
      std::size_t comma = ids.find(',', pos);
      body += "&QX.DBID.P.=" + ids.substr(pos, comma == std::string::npos ? comma : comma - pos);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    return Post(body + "&qx.nextform=fields.htm");
  }
  // Logins of `user` that a server accepted, from its log.
  std::size_t LoginsOn(const std::string& role, const std::string& user) {
    return Count(e2e::ReadFile(dir_.File(role) + "/qdbd.out"), " login " + user + ": ok\n");
  }

  // Members are destroyed in reverse order: the daemon first, then the sink and the servers, and
  // the directories after the processes that use them.
  e2e::TempDir dir_;
  e2e::TempDir smtp_;
  std::string run_;
  e2e::Qdbd primary_;
  e2e::Qdbd backup_;
  e2e::Process sink_;
  e2e::Process daemon_;
  int port_ = 0;
};

TEST_F(ServerSite, EachLoginOutcomeOfTheServerHasItsPage) {
  // A wrong password and an unknown name must give the same text, so the page does not tell which
  // names exist.
  const struct {
    const char* name;
    const char* password;
    const char* shown;
  } kCases[] = {
      {"reader", "wrong-pw", "Invalid User. Please try again."},
      {"nobody", "right-pw", "Invalid User. Please try again."},
      {"gone", "right-pw", "Server primary Account gone is disabled."},
      {"old", "right-pw", "Server primary Account old has expired."},
      {"stale", "right-pw", "Your Password has Expired."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string page = LogIn(NewUser(), c.name, c.password);
    EXPECT_NE(std::string::npos, page.find(c.shown)) << page;
    EXPECT_EQ(std::string::npos, page.find(Choice("OPERA"))) << page;
  }
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "stale", "right-pw").find("Server: primary"));
  // The new password is sent under the same user number without name or old password, so the
  // session has to remember whose it is.
  std::string list = Post("qx.usernumber.p=" + user +
                          "&qx.nextform=dblist.htm&qx.password.new=fresh-pw-1"
                          "&qx.password.confirm=fresh-pw-1");
  EXPECT_NE(std::string::npos, list.find(Choice("OPERA"))) << list;

  // The first session stays logged in and so takes the single login that `solo` is allowed; the
  // second, under a new number, must be refused.
  std::string first = NewUser();
  ASSERT_NE(std::string::npos, LogIn(first, "solo", "right-pw").find(Choice("OPERA")));
  std::string refused = LogIn(NewUser(), "solo", "right-pw");
  EXPECT_NE(std::string::npos, refused.find("QDB Error: Max Users reached for account on primary"))
      << refused;
}

TEST_F(ServerSite, TheServersDatabasesAsTreeAndByWord) {
  std::string user = NewUser();
  std::string tree = LogIn(user, "reader", "right-pw");
  for (const char* id : {"OPERA", "MARCS", "TEXTS"})
    EXPECT_NE(std::string::npos, tree.find(Choice(id))) << id << "\n" << tree;
  EXPECT_NE(std::string::npos,
            tree.find("<strong class=\"heading\">Library of Congress samples</strong>"));
  std::string found = Page(user, "dblist.htm&qx.dbfind=opera");
  std::size_t opera = found.find(Choice("OPERA"));
  ASSERT_NE(std::string::npos, opera) << found;
  // The search starts at the OPERA choice, so an 8 in an earlier row cannot satisfy it.
  EXPECT_NE(std::string::npos, found.find("<TD ALIGN=\"Right\" VALIGN=\"Top\">8</TD>", opera))
      << found;
  EXPECT_EQ(std::string::npos, found.find(Choice("TEXTS"))) << found;
}

// A login costs a password check on the server: one per session, however
// many pages follow.
TEST_F(ServerSite, ChoosingKeepsSeveralDatabasesAndLogsInOnce) {
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "reader", "right-pw").find(Choice("OPERA")));
  std::string fields = Choose(user, "OPERA,MARCS");
  for (const char* part : {"Opera Collection", "MARC Sample Records", "<tr><td>AU</td><td>Author",
                           "<OPTION VALUE=\"PY,d\">PY - Publication Year</OPTION>"}) {
    EXPECT_NE(std::string::npos, fields.find(part)) << part << "\n" << fields;
  }
  // Even turns ask for the fields page and odd ones for the list, so both run twice on the one
  // login counted below.
  for (int i = 0; i < 4; ++i) {
    std::string again = Page(user, i % 2 ? "dblist.htm" : "fields.htm");
    EXPECT_NE(std::string::npos, again.find("Opera Collection")) << again;
  }
  std::string list = Page(user, "dblist.htm");
  EXPECT_NE(std::string::npos, list.find(Choice("OPERA") + " CHECKED=\"CHECKED\"")) << list;
  EXPECT_NE(std::string::npos, list.find(Choice("MARCS") + " CHECKED=\"CHECKED\"")) << list;
  EXPECT_EQ(1u, LoginsOn("primary", "reader"));
  EXPECT_EQ(0u, LoginsOn("backup", "reader"));
}

// The account and server macros over the server: the charges of the
// account, the costs of a database (asked once), the server's name and its
// message of the day (data, shown as it stands).
TEST_F(ServerSite, AccountFiguresAndServerFactsComeFromTheServer) {
  std::string primary = dir_.File("primary");
  // Amounts are given in hundredths: a charge of 1234 shows as 12.34, and a limit of 1000 leaves
  // 10.00 - 12.34 = -2.34.
  ASSERT_EQ(0, e2e::Admin({"user", "change", primary, "reader", "--charge", "1234",
                           "--charge-limit", "1000"})
                   .status);
  ASSERT_EQ(0, e2e::Admin({"cost", primary, "OPERA", "--record", "25", "--abstract", "10"}).status);
  ASSERT_EQ(0, e2e::Admin({"set", primary, "motd", "Open <b>late</b> & early"}).status);
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "reader", "right-pw").find(Choice("OPERA")));
  Choose(user, "OPERA");
  std::string page = Page(user, "account.htm");
  // The trailing space keeps a longer value from matching, so `ABSTRACTS=1 ` is not met by 10. The
  // list must hold the primary's address alone, although a backup is configured.
  for (const std::string& part :
       {std::string("COST=12.34 "), std::string("BALANCE=-2.34 "), std::string("ABSTRACTS=1 "),
        std::string("NAME=primary "), std::string("MOTD=Open &lt;b&gt;late&lt;/b&gt; &amp; early "),
        "LIST=" + primary_.Address() + "</html>"}) {
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
  }
}

// The desktop client's link file: the whole answer of a command request.
// It carries the password, so the browser is told not to keep it and the
// daemon's page log leaves it out.
TEST_F(ServerSite, TheLinkFileIsSentButNeverKept) {
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "reader", "right-pw").find(Choice("OPERA")));
  Choose(user, "OPERA");
  e2e::Answer answer = e2e::SplitAnswer(e2e::HttpExchange(
      port_, "GET /?qx.usernumber.p=" + user + "&url=cmd&qx.quadrel.link=1 HTTP/1.0\r\n\r\n"));
  EXPECT_EQ("application/x-qdb", e2e::HeaderValue(answer, "Content-type"));
  EXPECT_EQ("no-store", e2e::HeaderValue(answer, "Cache-control"));
  EXPECT_EQ("Thu, 01 Dec 1994 16:00:00 GMT", e2e::HeaderValue(answer, "Expires"));
  EXPECT_EQ(0u, answer.body.find("Tamberlin QDB WWW Link File\nversion = 1.0\nserver = \n"))
      << answer.body;
  EXPECT_NE(std::string::npos, answer.body.find("\ndatabase = OPERA\n")) << answer.body;
  EXPECT_NE(std::string::npos, answer.body.find("\nusername = reader\npassword = right-pw\n"))
      << answer.body;
  std::string log = e2e::ReadFile(run_ + "/webforms.log");
  // Checked first because the two searches for absent text would also pass on an empty log. The
  // password was posted by the login form as well, so the last check covers that request too.
  EXPECT_NE(std::string::npos, log.find("Choose databases")) << "pages are logged";
  EXPECT_EQ(std::string::npos, log.find("Tamberlin")) << log;
  EXPECT_EQ(std::string::npos, log.find("right-pw"));
}

TEST_F(ServerSite, AKilledPrimaryFailsOverToTheBackupAndTheAdministratorHearsOfIt) {
  std::string user = NewUser();
  ASSERT_NE(std::string::npos, LogIn(user, "reader", "right-pw").find(Choice("OPERA")));
  ASSERT_NE(std::string::npos, Choose(user, "OPERA").find("<tr><td>TI</td><td>Title</td></tr>"));
  primary_.Kill();

  // The same page, from the backup.
  std::string fields = Page(user, "fields.htm");
  EXPECT_NE(std::string::npos, fields.find("<tr><td>TI</td><td>Title</td></tr>")) << fields;
  // The page and the mail arrive by different processes, so the page can be here before the file
  // is.
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  EXPECT_NE(std::string::npos, mail.find("X-RcptTo: admin@example.org")) << mail;
  EXPECT_NE(std::string::npos, mail.find("Subject: QDB Connection Broken")) << mail;
  EXPECT_NE(std::string::npos, mail.find("Nimbal experienced a broken connection:")) << mail;
  EXPECT_NE(std::string::npos, mail.find("is not responding.")) << mail;
  EXPECT_NE(std::string::npos, mail.find("Nimbal is switching to server: " + backup_.Address()))
      << mail;
  // The session stays on the backup, logged in once there.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(std::string::npos, Page(user, "fields.htm").find("Opera Collection"));
  EXPECT_EQ(1u, LoginsOn("backup", "reader"));
  // Must stand before the backup is killed, since that break sends a second mail of its own.
  EXPECT_FALSE(smtp_.Exists("mail-2.txt"));

  // The backup goes too: nothing left to switch to.
  backup_.Kill();
  std::string offline = Page(user, "fields.htm");
  EXPECT_NE(std::string::npos, offline.find("The database server is not answering")) << offline;
  std::string second = smtp_.WaitForText("mail-2.txt", 20000);
  EXPECT_NE(std::string::npos, second.find("Subject: QDB Connection Broken")) << second;
  EXPECT_EQ(std::string::npos, second.find("switching")) << second;
  // The process ends after that page, once its state says so; the user's
  // next page comes from a new process, which knows.
  std::string next;
  // Requests may still reach the old process for a while, so the page is asked for until the new
  // one answers. `next` lives outside the lambda so that a failure can show the last page.
  EXPECT_TRUE(e2e::WaitFor(
      [&] {
        next = Page(user, "login.htm");
        return next.find("The connection to the database server was lost") != std::string::npos;
      },
      10000))
      << next;
}

}  // namespace
