// The session process through the real daemon: user numbers and hidden
// fields, persistent state across requests and restarts, form names that
// leave the template directories, command requests, MAIL pages to a real
// SMTP server, FILE exports, "QX.EXEC", and names a browser cannot set.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

// Initializes a char array, so NIMBAL_SOURCE_DIR must expand to a string literal. Only the mail
// test uses it, to find smtp_sink.py in the source tree.
const char kSourceDir[] = NIMBAL_SOURCE_DIR;

// gtest builds a new object of this class for each test, so each test has its own directory,
// daemon and port, and no user number or state file passes from one test to the next. SetUp writes
// the site and starts the daemon; the tests then send requests and judge the pages and the files
// left in dir_.
class SessionSite : public ::testing::Test {
 protected:
  // The configuration, scripts and templates are written before the daemon starts. A failed ASSERT
  // in here makes gtest skip the test body, so no test runs against a daemon that has no port.
  void SetUp() override {
    const std::string bin = e2e::BinDir();
    ASSERT_TRUE(dir_.Link("nimbal_user", bin + "/nimbal_user"));
    ASSERT_TRUE(dir_.Link("nimbal-mail", bin + "/nimbal-mail"));
    dir_.MakeDirectory("htdocs");
    dir_.MakeDirectory("exports");
    // Port 0 lets the kernel pick a free port, so runs side by side do not collide. The real
    // number is read back from nimbald.port below.
    dir_.Write("nimbald.cfg",
               "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n"
               "www.htdocs_directory=" +
                   dir_.File("htdocs") + "\n");
    // The template directory is relative while the other paths are absolute; the daemon's working
    // directory and NIMBAL_HOME are both dir_, where Template() writes. The two EXEC entries
    // differ on purpose: echoargs has time to finish, sleepy has a timeout of 1 against a sleep of
    // 30.
    dir_.Write("nimbal_user.cfg",
               "www.connection.template_directory=templates\n"
               "www.connection.userdirectory=" +
                   dir_.File("users") +
                   "\n"
                   "www.connection.export_directory=" +
                   dir_.File("exports") +
                   "\n"
                   "www.connection.state_key_file=" +
                   dir_.File("state.key") +
                   "\n"
                   "qx.mailcmd=1\nqx.mailcmdname=nimbal-mail\n"
                   "EXEC.echoargs.name=" +
                   dir_.File("echoargs.sh") +
                   "\n"
                   "EXEC.echoargs.argv1=first arg\nEXEC.echoargs.argv2=second\n"
                   "EXEC.echoargs.timeout=10\n"
                   "EXEC.sleepy.name=" +
                   dir_.File("sleepy.sh") +
                   "\nEXEC.sleepy.timeout=1\n"
                   "QX.NEXTFORM=home.htm\n");
    // Prints each argument in its own brackets, which shows that "first arg" arrives as one
    // argument despite its space, and then copies its standard input. Mode 0755 makes the script
    // executable.
    dir_.Write("echoargs.sh",
               "#!/bin/sh\nprintf 'ARGS:'\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
               "printf ' INPUT:'\ncat\n",
               0755);
    // With exec the shell becomes the sleep itself, so ending this one process leaves no sleeping
    // child behind.
    dir_.Write("sleepy.sh", "#!/bin/sh\nexec sleep 30\n", 0755);
    // The template holds no hidden fields. Those the tests find in the page were added by the
    // process that served it.
    Template("home.htm",
             "<HTML><BODY>\n<FORM ACTION=\"/\" METHOD=\"POST\">\nHOME "
             "color=[QX_MACRO]qx.color.p[/QX_MACRO]\n"
             "</FORM></BODY></HTML>\n");
    // Each value stands directly before a space or a tag, so an empty one can be recognized: an
    // unset destination prints as "dest=<".
    Template("show.htm",
             "<HTML>color=[QX_MACRO]qx.color.p[/QX_MACRO] "
             "mailcmdname=[QX_MACRO]qx.mailcmdname[/QX_MACRO] "
             "dest=[QX_MACRO]qx.export.destination.p[/QX_MACRO]</HTML>\n");
    Template("secviol.htm", "<HTML>SECURITY VIOLATION</HTML>\n");
    Template("bye.htm", "<HTML>BYE[QX_MACRO]qx.qdb.logout[/QX_MACRO]</HTML>\n");
    Template("error.htm", "<HTML>ERROR [QX_MACRO]qx.error.display.p[/QX_MACRO]</HTML>\n");
    Template("login.htm", "<HTML>LOGIN</HTML>\n");
    Template("mailpage.htm", "Your new records\nRecord 1: Cats\n");
    Template("maildone.htm", "<HTML>MAIL DONE warn=[QX_MACRO]qx.warning.msg.p[/QX_MACRO]</HTML>\n");
    // The page assigns the destination itself, because a request may not set that name;
    // BrowserCannotSetProtectedNames checks this.
    Template(
        "export.htm",
        "[QX_MACRO]QX.ASSIGN MACRO=\"qx.export.destination.p\" VALUE=\"records.txt\"[/QX_MACRO]"
        "EXPORTED RECORDS\n");
    Template("exportdone.htm",
             "<HTML>EXPORT DONE warn=[QX_MACRO]qx.warning.msg.p[/QX_MACRO]</HTML>\n");
    // The bars keep the output of the three calls apart, so a call that yields nothing still
    // leaves its place visible.
    Template(
        "exec.htm",
        "<HTML>[QX_MACRO]QX.EXEC ProgName=\"echoargs\" ProgInputData=\"hello input\"[/QX_MACRO]"
        "|[QX_MACRO]QX.EXEC ProgName=\"sleepy\" ProgInputData=\"x\"[/QX_MACRO]"
        "|[QX_MACRO]QX.EXEC ProgName=\"notconfigured\" ProgInputData=\"x\"[/QX_MACRO]</HTML>\n");

    ASSERT_TRUE(daemon_.Start({.argv = {bin + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + dir_.Path()},
                               .cwd = dir_.Path(),
                               .output = dir_.File("nimbald.out")}));
    // The port file is also the sign that the daemon is up. Empty text must stop here, since
    // std::stoi throws on it; the daemon's output is shown as the reason.
    std::string port = dir_.WaitForText("nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
  }

  void Template(const char* name, const std::string& text) {
    dir_.Write(std::string("templates/") + name, text);
  }

  // The body of the answer to GET /?query.
  std::string Get(const std::string& query) {
    // The query goes into the request line as it stands, so callers must URL-encode it; a raw
    // space would end the target early.
    std::string answer = e2e::HttpExchange(port_, "GET /?" + query + " HTTP/1.0\r\n\r\n");
    return e2e::SplitAnswer(answer).body;
  }
  std::string Post(const std::string& body) {
    // Content-Length counts the bytes of the body as sent, so the caller encodes the fields first.
    std::string request =
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    return e2e::SplitAnswer(e2e::HttpExchange(port_, request)).body;
  }
  // The user number of a page's hidden field ("" when there is none).
  static std::string UserNumber(const std::string& page) {
    const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    size_t at = page.find(field);
    if (at == std::string::npos) return "";
    at += field.size();
    // The digits must be followed directly by the closing quote and bracket: VALUE="17"> gives
    // "17", while VALUE=""> and VALUE="17x"> give "". The npos test has to come first, because
    // compare() throws on a position past the end.
    size_t end = page.find_first_not_of("0123456789", at);
    if (end == std::string::npos || end == at || page.compare(end, 2, "\">") != 0) return "";
    return page.substr(at, end - at);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the test goes on with an empty number.
  std::string NewUser() {
    std::string page = Get("QX.NEXTFORM=home.htm");
    std::string n = UserNumber(page);
    EXPECT_FALSE(n.empty()) << page;
    return n;
  }

  // Members are destroyed in reverse order, so the daemon's Process goes before the directory it
  // works in.
  e2e::TempDir dir_;
  e2e::Process daemon_;
  int port_ = 0;
};

TEST_F(SessionSite, FirstRequestGetsAUserNumberAndHiddenFields) {
  std::string page = Get("QX.NEXTFORM=home.htm");
  EXPECT_NE(std::string::npos, page.find("HOME color=")) << page;
  std::string n = UserNumber(page);
  ASSERT_FALSE(n.empty()) << page;
  // A number of 0 or 1 fails too. stoull cannot meet a non-digit here, as UserNumber returns
  // digits only.
  EXPECT_GT(std::stoull(n), 1u);
  EXPECT_NE(std::string::npos,
            page.find("<INPUT TYPE=\"HIDDEN\" NAME=\"QX.THISFORM\" VALUE=\"home.htm\">"))
      << page;
  // Two browsers without numbers are two users.
  EXPECT_NE(n, NewUser());
}

TEST_F(SessionSite, PersistentVariablesSurviveRequestsAndRestart) {
  std::string n = NewUser();
  Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=home.htm&qx.color.p=blue");
  // This request carries no color, so "blue" can only come from what the process kept for the
  // number.
  EXPECT_NE(std::string::npos,
            Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=show.htm").find("color=blue"));
  // The file need not be there when the answer arrives, so it is polled for before the process is
  // told to stop.
  EXPECT_TRUE(e2e::WaitFor([&] { return dir_.Exists("users/partial.0." + n + ".state"); }, 10000));
  // The process ends; the daemon starts a new one for the next request,
  // which finds the state in the files.
  e2e::HttpExchange(port_, "GET /?qx.usernumber.p=" + n + "&QX.STOP_PROCESS=1 HTTP/1.0\r\n\r\n",
                    15000);
  std::string page;
  // Asks again until the color shows, since a request may arrive while the old process is still
  // ending. The page is declared outside so that a failure prints the last answer.
  ASSERT_TRUE(e2e::WaitFor(
      [&] {
        page = Get("qx.usernumber.p=" + n + "&QX.NEXTFORM=show.htm");
        return page.find("color=blue") != std::string::npos;
      },
      30000))
      << page;
}

TEST_F(SessionSite, LogoutEndsTheSessionAndRemovesItsState) {
  std::string n = NewUser();
  Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=home.htm&qx.color.p=blue");
  Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=show.htm");
  const std::string partial = "users/partial.0." + n + ".state";
  const std::string complete = "users/complete.0." + n + ".state";
  // Both files must be seen first; otherwise their absence after the logout would prove nothing.
  ASSERT_TRUE(e2e::WaitFor([&] { return dir_.Exists(partial) && dir_.Exists(complete); }, 10000));

  EXPECT_NE(std::string::npos, Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=bye.htm").find("BYE"));
  EXPECT_TRUE(e2e::WaitFor([&] { return !dir_.Exists(partial) && !dir_.Exists(complete); }, 10000));
  // A later request with the old number starts a fresh session that knows
  // nothing of the logged-out user's settings.
  std::string page = Post("qx.usernumber.p=" + n + "&QX.NEXTFORM=show.htm");
  // Makes sure that show.htm was really served. Without this an error page would also pass the
  // check for the missing "blue".
  EXPECT_NE(std::string::npos, page.find("color=")) << page;
  EXPECT_EQ(std::string::npos, page.find("color=blue")) << page;
}

TEST_F(SessionSite, FormNamesWithDotDotGiveTheViolationPage) {
  std::string n = NewUser();
  // Covers a plain "../", one with an encoded slash, and one in the middle of a name. The first
  // two would reach real files, since both configurations lie just above templates/.
  for (const char* form : {"../nimbal_user.cfg", "..%2Fnimbald.cfg", "x/../../home.htm"}) {
    std::string page = Get("qx.usernumber.p=" + n + "&QX.NEXTFORM=" + form);
    EXPECT_NE(std::string::npos, page.find("SECURITY VIOLATION")) << form << ": " << page;
  }
}

TEST_F(SessionSite, CommandRequestsRunMacros) {
  std::string n = NewUser();
  // The daemon lists the request's names in "url.args": each name is a call.
  std::string page = e2e::HttpExchange(
      port_, "GET /?qx.usernumber.p=" + n +
                 "&url=cmd&QX.URLENCODE%20VALUE%3D%22x%20y%2Bz%22 HTTP/1.0\r\n\r\n");
  // The name decodes to QX.URLENCODE VALUE="x y+z", and the macro encodes the value again as
  // x%20y%2Bz. The whole answer is searched, not just the body, because the leading newline is the
  // end of the header block.
  EXPECT_NE(std::string::npos, page.find("\nx%20y%2Bz")) << page;
  // QX.NEXTFORM in the configuration names home.htm, yet a command request must not bring that
  // page.
  EXPECT_EQ(std::string::npos, page.find("HOME")) << page;
}

TEST_F(SessionSite, BrowserCannotSetProtectedNames) {
  std::string n = NewUser();
  std::string page =
      Get("qx.usernumber.p=" + n +
          "&QX.NEXTFORM=show.htm&qx.mailcmdname=evil&qx.export.destination.p=/etc/x");
  // The configured program name is still there, and "dest=" runs straight into the closing tag, so
  // neither value from the request was taken.
  EXPECT_NE(std::string::npos, page.find("mailcmdname=nimbal-mail dest=<")) << page;
}

TEST_F(SessionSite, MailPageReachesTheSmtpServer) {
  e2e::TempDir smtp;
  e2e::Process sink;
  ASSERT_TRUE(sink.Start(
      {.argv = {"/usr/bin/python3", std::string(kSourceDir) + "/tests/e2e/session/smtp_sink.py",
                smtp.Path()},
       .output = smtp.File("sink.out")}));
  std::string smtpPort = smtp.WaitForText("smtp.port", 20000);
  ASSERT_FALSE(smtpPort.empty()) << e2e::ReadFile(smtp.File("sink.out"));
  // The server's port is known only now, so this file is written after the daemon has started. The
  // port text is cut at its newline; without one, substr takes all of it.
  dir_.Write("nimbal-mail.cfg",
             "smtp.url=smtp://127.0.0.1:" + smtpPort.substr(0, smtpPort.find('\n')) +
                 "\nsmtp.from=library@example.org\n");
  std::string n = NewUser();
  // Here the output kind is in lower case, in the next test in upper case, so both spellings are
  // covered. The requested page becomes the mail, and the browser gets maildone.htm instead.
  std::string page = Post("qx.usernumber.p=" + n +
                          "&QX.NEXTFORM=mailpage.htm&qx.output=mail"
                          "&qx.export.mailto.p=reader@example.org,second@example.org"
                          "&qx.export.subject.p=New+records&qx.export.replyto.p=desk@example.org");
  EXPECT_NE(std::string::npos, page.find("MAIL DONE warn=")) << page;
  std::string first = smtp.WaitForText("mail-1.txt", 20000);
  std::string second = smtp.WaitForText("mail-2.txt", 20000);
  // Two recipients give two message files. The texts are joined for the recipient checks so that
  // the order of delivery does not matter.
  std::string both = first + second;
  EXPECT_NE(std::string::npos, both.find("X-RcptTo: reader@example.org")) << both;
  EXPECT_NE(std::string::npos, both.find("X-RcptTo: second@example.org")) << both;
  EXPECT_NE(std::string::npos, first.find("Subject: New records\r\n")) << first;
  EXPECT_NE(std::string::npos, first.find("Reply-To: desk@example.org\r\n")) << first;
  EXPECT_NE(std::string::npos, first.find("Record 1: Cats")) << first;
  EXPECT_EQ(std::string::npos, first.find("RESPONSE")) << first;
}

TEST_F(SessionSite, FailedMailIsReportedOnTheDonePage) {
  // No mail server is expected on port 1 of the loopback address, so the delivery fails, and the
  // timeout bounds the wait.
  dir_.Write("nimbal-mail.cfg", "smtp.url=smtp://127.0.0.1:1\nsmtp.timeout=5\n");
  std::string n = NewUser();
  std::string page =
      Post("qx.usernumber.p=" + n +
           "&QX.NEXTFORM=mailpage.htm&qx.output=MAIL&qx.export.mailto.p=reader@example.org");
  EXPECT_NE(std::string::npos, page.find("MAIL DONE warn=The mail could not be sent")) << page;
}

TEST_F(SessionSite, FileExportLandsInTheExportDirectory) {
  std::string n = NewUser();
  std::string page = Post("qx.usernumber.p=" + n +
                          "&QX.NEXTFORM=export.htm&qx.output=FILE&qx.transfer.done=exportdone.htm");
  // "warn=<" means that the warning is empty: the export went through without complaint.
  EXPECT_NE(std::string::npos, page.find("EXPORT DONE warn=<")) << page;
  std::string file = dir_.Read("exports/records.txt");
  EXPECT_NE(std::string::npos, file.find("EXPORTED RECORDS")) << file;
  // Position 0 means that the saved file opens with the header line and the page text follows it.
  EXPECT_EQ(0u, file.find("Content-type: application/octet-stream")) << file;
  // The same name again is refused rather than overwritten, and said so.
  page = Post("qx.usernumber.p=" + n +
              "&QX.NEXTFORM=export.htm&qx.output=FILE&qx.transfer.done=exportdone.htm");
  EXPECT_NE(std::string::npos, page.find("could not be saved to records.txt")) << page;
}

TEST_F(SessionSite, ExecRunsConfiguredProgramsOnly) {
  std::string n = NewUser();
  std::string page = Get("qx.usernumber.p=" + n + "&QX.NEXTFORM=exec.htm");
  // A failing run raises an error, which the macro engine clears at once and
  // which replaces that call's output by nothing: the page goes on.
  EXPECT_NE(std::string::npos,
            page.find("<HTML>ARGS:[first arg][second] INPUT:hello input||</HTML>"))
      << page;
}

}  // namespace
