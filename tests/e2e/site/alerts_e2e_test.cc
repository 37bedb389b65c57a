// Alerts and document orders on the default site as the demo sets it up,
// through the real nimbald, nimbal_user and nimbal-mail: an alert stored,
// listed and edited through its pages, run by the cron command line with
// records loaded between runs and its mail checked in a real SMTP server,
// runs started at once, expiry, a refused run argument, and an order mailed
// to a configured supplier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

const char kSourceDir[] = NIMBAL_SOURCE_DIR;
const char kBinaryDir[] = NIMBAL_BINARY_DIR;

// Returns the rest of the line after the lead text, which must match the script's output word for
// word. Without that text the result is "", which SetUp treats as a failure.
std::string DemoPassword(const std::string& output) {
  const std::string lead = "log in as \"demo\" with the password ";
  std::size_t at = output.find(lead);
  if (at == std::string::npos) return "";
  at += lead.size();
  return output.substr(at, output.find('\n', at) - at);
}

// Takes the digits after the field's opening quote. An empty value or a missing field gives "",
// which SetUp checks before it uses the number.
std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  std::size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  std::size_t end = page.find_first_not_of("0123456789", at);
  return end == std::string::npos ? "" : page.substr(at, end - at);
}

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Each test gets a complete private site: the demo's files, a small NEWS database, a mail server
// that stores messages as files, and a session logged in as demo. Tests change the site through
// its pages, start alert runs with Cron, and then look at the stored definitions and the messages
// received.
class AlertPages : public ::testing::Test {
 protected:
  // The order matters. The script creates the run directory that the next steps write to, the
  // configuration is completed before the daemon starts, and the login comes last because Post
  // needs both port_ and user_.
  void SetUp() override {
    run_ = dir_.File("run");
    e2e::RunResult setup =
        e2e::Run({.argv = {"/bin/bash", std::string(kSourceDir) + "/scripts/demo.sh", kBinaryDir,
                           "--run-dir", run_, "--port", "0", "--setup-only"}},
                 120000);
    ASSERT_EQ(0, setup.status) << setup.output;
    password_ = DemoPassword(setup.output);
    ASSERT_FALSE(password_.empty()) << setup.output;
    MakeNewsDatabase();
    StartMailSink();
    ASSERT_TRUE(daemon_.Start({.argv = {run_ + "/nimbald", "-console"},
                               .env = {"NIMBAL_HOME=" + run_},
                               .cwd = run_,
                               .output = dir_.File("nimbald.out")}));
    std::string port = dir_.WaitForText("run/nimbald.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(dir_.File("nimbald.out"));
    port_ = std::stoi(port);
    // A request without a user number opens a new session; all later requests carry the number
    // found here.
    user_ = UserNumber(Get("/").body);
    ASSERT_FALSE(user_.empty());
    // The password is put into the body as it is, so it must hold only characters that need no URL
    // encoding. The answer is not checked here: a failed login shows in the tests, which expect
    // files under alerts/demo.
    Post(
        "QX.THISFORM=login.htm&qx.login.form.used.p=1&qx.nextform=dblist.htm"
        "&QX.USERNAME=demo&QX.PASSWORD=" +
        password_);
  }

  // A failed ASSERT in this helper leaves only the helper, not SetUp, so later failures may be
  // mere consequences of the first one reported.
  void MakeNewsDatabase() {
    std::string def = dir_.File("news.def");
    ASSERT_TRUE(e2e::WriteFile(def,
                               "[database]\nid = NEWS\nname = Harbour news\n"
                               "[field TI]\nlong = Title\nflags = all searchable showable\n"
                               "[field AU]\nlong = Author\nflags = all searchable showable\n"
                               "[field AN]\nlong = Accession Number\nflags = searchable showable\n",
                               0600));
    // Load() reads db_, so the path is set and the database created before the first records go
    // in.
    db_ = run_ + "/databases/news.qdb";
    ASSERT_EQ(0, e2e::Run({.argv = {e2e::BinDir() + "/nimbal-db", "create", db_, def}}).status);
    // Both records contain "harbour" and exist before any alert does, so an alert must never mail
    // them as new.
    Load(
        "AN: N1\nTI: Harbour news one\nAU: Quay, Ann\n\n"
        "AN: N2\nTI: Harbour news two\nAU: Quay, Ann\n\n");
  }
  void Load(const std::string& records) {
    // The counter is shared by all tests in the program, so each load gets a file name of its own:
    // records1.txt, then records2.txt and so on.
    static int n = 0;
    std::string file = dir_.File("records" + std::to_string(++n) + ".txt");
    ASSERT_TRUE(e2e::WriteFile(file, records, 0600));
    e2e::RunResult r =
        e2e::Run({.argv = {e2e::BinDir() + "/nimbal-db", "load", db_, file, "--format=tagged"}});
    ASSERT_EQ(0, r.status) << r.output;
  }

  void StartMailSink() {
    ASSERT_TRUE(sink_.Start(
        {.argv = {"/usr/bin/python3", std::string(kSourceDir) + "/tests/e2e/session/smtp_sink.py",
                  smtp_.Path()},
         .output = smtp_.File("sink.out")}));
    std::string port = smtp_.WaitForText("smtp.port", 20000);
    ASSERT_FALSE(port.empty()) << e2e::ReadFile(smtp_.File("sink.out"));
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal-mail.cfg",
                               "smtp.url=smtp://127.0.0.1:" + port.substr(0, port.find('\n')) +
                                   "\nsmtp.from=library@example.org\n",
                               0600));
    // Adds to the configuration that demo.sh wrote, so the script must have run before. The
    // leading newline keeps the setting on its own line even if the file ends without one.
    std::string cfg = e2e::ReadFile(run_ + "/nimbal_user.cfg");
    ASSERT_TRUE(e2e::WriteFile(run_ + "/nimbal_user.cfg", cfg + "\nqx.mailcmd=1\n", 0600));
  }

  e2e::Answer Get(const std::string& target) {
    return e2e::SplitAnswer(e2e::HttpExchange(port_, "GET " + target + " HTTP/1.0\r\n\r\n"));
  }
  e2e::Answer Post(const std::string& body) {
    // The session's number goes in front of the fields, and the length below counts the joined
    // text, not just the caller's part.
    std::string all = "qx.usernumber.p=" + user_ + "&" + body;
    return e2e::SplitAnswer(e2e::HttpExchange(
        port_,
        "POST / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(all.size()) + "\r\n\r\n" + all));
  }
  e2e::Answer Page(const std::string& form, const std::string& args = "") {
    return Get("/?qx.usernumber.p=" + user_ + "&url=yes&qx.nextform=" + form +
               (args.empty() ? "" : "&" + args));
  }
  // The name also becomes the file name: "weekly" is stored as alerts/demo/weekly.def. The
  // arguments go into the body unchanged, so they must be URL-encoded already. An empty expiry
  // makes an alert without an end date.
  std::string NewAlert(const std::string& name, const std::string& search,
                       const std::string& expiry = "") {
    return Post("qx.nextform=alertsave.htm&qx.search.value.p=" + search +
                "&qx.dbid.p=NEWS&alerts.name=" + name +
                "&qx.alert.mailto.p=reader%40example.org&qx.alert.expiredate.p=" + expiry +
                "&qx.alert.notify.p=Changed")
        .body;
  }
  // The cron command line, run in the site's working directory.
  e2e::RunResult Cron(const std::string& argument) {
    // Starts the program directly, without the daemon, and returns after it has ended, so callers
    // can check the mail count straight afterwards.
    return e2e::Run({.argv = {run_ + "/nimbal_user", argument}, .cwd = run_}, 60000);
  }
  // Counts mail-1.txt, mail-2.txt and so on up to the first missing number. It does not wait, so a
  // test that expects a message waits for its file first.
  int MailCount() {
    int n = 0;
    while (e2e::FileExists(smtp_.File("mail-" + std::to_string(n + 1) + ".txt"))) ++n;
    return n;
  }

  // Reverse destruction ends the daemon and the mail server before the directories they write to
  // are removed.
  e2e::TempDir dir_;
  e2e::TempDir smtp_;
  e2e::Process sink_;
  std::string run_;
  std::string db_;
  std::string password_;
  e2e::Process daemon_;
  int port_ = 0;
  std::string user_;
};

TEST_F(AlertPages, AnAlertIsStoredListedEditedRunByCronAndMailsOnlyWhatIsNew) {
  std::string saved = NewAlert("weekly", "harbour");
  ASSERT_TRUE(Has(saved, "id=\"alertdone\"")) << saved;
  // The two records loaded by SetUp both match the search.
  EXPECT_TRUE(Has(saved, "finds 2 records today")) << saved;
  std::string def = e2e::ReadFile(run_ + "/alerts/demo/weekly.def");
  ASSERT_FALSE(def.empty());
  // The definition is stored on disk and must not contain the reader's password.
  EXPECT_FALSE(Has(def, password_)) << def;

  std::string list = Page("alerts.htm").body;
  EXPECT_TRUE(Has(list, "<th scope=\"row\" class=\"alertname\">weekly</th>")) << list;
  EXPECT_TRUE(Has(list, "reader@example.org")) << list;

  std::string edit = Page("alertedit.htm", "qx.alert.id.p=weekly").body;
  EXPECT_TRUE(Has(edit, "value=\"reader@example.org\"")) << edit;
  // Changes the address from reader@ to news@, so that the later mail shows whether the run used
  // the edited definition.
  std::string updated = Post(
                            "qx.nextform=alertupd.htm&qx.alert.id.p=weekly"
                            "&alerts.edit.mailto=news%40example.org&alerts.edit.expires="
                            "&alerts.edit.notify=Changed")
                            .body;
  EXPECT_TRUE(Has(updated, "is saved")) << updated;
  EXPECT_TRUE(Has(e2e::ReadFile(run_ + "/alerts/demo/weekly.def"), "news@example.org"));

  // Nothing new yet: the run sends nothing.
  e2e::RunResult first = Cron("ALERT=demo/weekly.def");
  // The run succeeds although it has nothing to report: N1 and N2 were there when the alert was
  // stored.
  EXPECT_EQ(0, first.status) << first.output;
  EXPECT_EQ(0, MailCount());

  // Adds one record that matches and one that does not, so exactly one of the four in the database
  // is both new and found.
  Load("AN: N3\nTI: Harbour news three\nAU: Quay, Ann\n\nAN: N4\nTI: Mountain news\n\n");
  e2e::RunResult second = Cron("ALERT=demo/weekly.def");
  EXPECT_EQ(0, second.status) << second.output;
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  // The recipient is the edited address. The checks below separate the three reasons for leaving a
  // record out: N1 and N2 are old, and N4 does not match.
  EXPECT_TRUE(Has(mail, "X-RcptTo: news@example.org")) << mail;
  EXPECT_TRUE(Has(mail, "New records for your alert weekly")) << mail;
  EXPECT_TRUE(Has(mail, "Harbour news three")) << mail;
  EXPECT_FALSE(Has(mail, "Harbour news one")) << mail;
  EXPECT_FALSE(Has(mail, "Harbour news two")) << mail;
  EXPECT_FALSE(Has(mail, "Mountain")) << mail;
  EXPECT_TRUE(Has(mail, "found 1 new records")) << mail;

  // A second run with nothing new sends nothing.
  EXPECT_EQ(0, Cron("ALERT=demo/weekly.def").status);
  // N3 went out with the run before, so the count stays at 1.
  EXPECT_EQ(1, MailCount());

  std::string runs = Page("alerthist.htm", "qx.alert.id.p=weekly").body;
  EXPECT_TRUE(Has(runs, "id=\"runs\"")) << runs;
  EXPECT_TRUE(Has(runs, "<td>1</td>")) << runs;

  // The alert's variables the reader's session keeps (mail only when
  // changed) never hold back the records the reader mails himself.
  Post("qx.nextform=marked.htm&qx.url.p|=I(NEWS)J(1)");
  std::string done = Post(
                         "qx.nextform=mailrec.htm&qx.output=MAIL"
                         "&qx.export.mailto.p=reader%40example.org&qx.export.subject.p=Mine")
                         .body;
  // The cron runs left just one message, so the reader's own mail is the second file.
  EXPECT_TRUE(Has(smtp_.WaitForText("mail-2.txt", 20000), "Subject: Mine")) << done;
}

// The held lock keeps the first run from finishing while the second one starts. The second must
// notice the pending run and give up, and after the lock is released the first sends the only
// mail.
TEST_F(AlertPages, TwoRunsStartedAtOnceMakeOneRun) {
  ASSERT_TRUE(Has(NewAlert("daily", "harbour"), "id=\"alertdone\""));
  Load("AN: N5\nTI: Harbour news five\n\n");
  // Hold the store lock, so that both runs are pending together.
  int lock = ::open((run_ + "/sdi.lock").c_str(), O_RDWR | O_CLOEXEC);
  // Opened without O_CREAT, so the lock file must exist by now. O_CLOEXEC matters: a child that
  // inherited the descriptor would share its lock, and close() here would not release it.
  ASSERT_GE(lock, 0);
  // Zeroing the struct sets l_start to 0, so that the first byte is locked, and l_pid to 0, which
  // open file description locks require.
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_len = 1;
  // F_OFD_SETLK does not wait: it fails at once if another process holds the byte.
  ASSERT_EQ(0, ::fcntl(lock, F_OFD_SETLK, &l));
  e2e::Process a, b;
  ASSERT_TRUE(a.Start({.argv = {run_ + "/nimbal_user", "ALERT=demo/daily.def"},
                       .cwd = run_,
                       .output = dir_.File("a.out")}));
  // The .daily.run file shows that the first run is registered. Starting the second one earlier
  // would leave open which of them comes first.
  ASSERT_TRUE(
      e2e::WaitFor([&] { return e2e::FileExists(run_ + "/alerts/demo/.daily.run"); }, 10000));
  ASSERT_TRUE(b.Start({.argv = {run_ + "/nimbal_user", "ALERT=demo/daily.def"},
                       .cwd = run_,
                       .output = dir_.File("b.out")}));
  // Waits while the lock is still held, so the second run cannot depend on the first one
  // finishing. Finding a pending run counts as success, with status 0.
  EXPECT_EQ(0, b.Wait(20000));
  EXPECT_TRUE(Has(e2e::ReadFile(dir_.File("b.out")), "pending already"))
      << e2e::ReadFile(dir_.File("b.out"));
  ::close(lock);
  // The lock was released just above; only now can the first run go on and end.
  EXPECT_EQ(0, a.Wait(30000));
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  EXPECT_TRUE(Has(mail, "Harbour news five")) << mail << e2e::ReadFile(dir_.File("a.out"));
  EXPECT_EQ(1, MailCount());
}

TEST_F(AlertPages, ExpiredAlertsGoAndUndatedOnesStay) {
  // One alert has a date long past, the other an empty one. Both runs must end with status 0, the
  // one that removes its alert included.
  ASSERT_TRUE(Has(NewAlert("old", "harbour", "2001-01-01"), "id=\"alertdone\""));
  ASSERT_TRUE(Has(NewAlert("kept", "harbour"), "id=\"alertdone\""));
  EXPECT_EQ(0, Cron("ALERT=demo/old.def").status);
  EXPECT_EQ(0, Cron("ALERT=demo/kept.def").status);
  EXPECT_FALSE(e2e::FileExists(run_ + "/alerts/demo/old.def"));
  EXPECT_TRUE(e2e::FileExists(run_ + "/alerts/demo/kept.def"));
  // A run keeps no session state of its own: one alert's variables never
  // reach the next alert's run.
  for (const auto& entry : std::filesystem::directory_iterator(run_ + "/state")) {
    std::string name = entry.path().filename().string();
    // State names end in the user number, as in partial.0.17.state, so ".0.state" would be the
    // file of user 0. Neither that name nor one ending in ".10.state" contains the searched text.
    EXPECT_EQ(std::string::npos, name.find(".0.state")) << name;
  }
  std::string list = Page("alerts.htm").body;
  // With the angle brackets the name must be the whole text of an element, so a longer word that
  // contains it does not count.
  EXPECT_FALSE(Has(list, ">old<")) << list;
  EXPECT_TRUE(Has(list, ">kept<")) << list;
}

TEST_F(AlertPages, ARunArgumentThatLeavesTheAlertDirectoryIsRefused) {
  ASSERT_TRUE(Has(NewAlert("weekly", "harbour"), "id=\"alertdone\""));
  // The first argument leads by a detour to the alert just stored, so it is refused for its form,
  // not for a missing file. The second hides "&PORT=1" behind percent codes, and the third is an
  // absolute path.
  for (const char* argument : {"ALERT=../alerts/demo/weekly.def",
                               "ALERT=demo/weekly.def%26PORT%3D1", "ALERT=/etc/passwd"}) {
    SCOPED_TRACE(argument);
    e2e::RunResult r = Cron(argument);
    EXPECT_TRUE(Has(r.output, "names no alert")) << r.output;
  }
  EXPECT_EQ(0, MailCount());
}

TEST_F(AlertPages, AnotherUsersAlertCannotBeTouched) {
  // Written directly to disk, since the fixture has a session for demo only. The word "private" in
  // the search is what must not appear on demo's page.
  ASSERT_TRUE(e2e::WriteFile(run_ + "/alerts/anna/secret.def",
                             "secret\nqx.alert.search.p=private\n", 0600));
  std::string edit = Page("alertedit.htm", "qx.alert.id.p=secret").body;
  EXPECT_FALSE(Has(edit, "private")) << edit;
  // Tries two ways to reach the file: a path inside the alert's id, and another user's name sent
  // as a field. Whether the file still exists decides, not the answers.
  Post("qx.nextform=alertdel.htm&qx.alert.id.p=..%2Fanna%2Fsecret");
  Post("qx.nextform=alertdel.htm&qx.alert.id.p=secret&qx.alert.username=anna");
  EXPECT_TRUE(e2e::FileExists(run_ + "/alerts/anna/secret.def"));
  // A command request may not delete at all.
  e2e::Answer cmd = Get("/?qx.usernumber.p=" + user_ + "&url=cmd&qx.alert.delete=1");
  EXPECT_TRUE(e2e::FileExists(run_ + "/alerts/anna/secret.def"));
}

TEST_F(AlertPages, AnOrderIsMailedToTheSuppliersAddressWithTheRecordAndTheReader) {
  // Opening the record comes first: the order pages below send no record of their own, yet must
  // show this one.
  std::string record = Page("record.htm", "qx.url.p=I(NEWS)J(1)&qx.record.source.p=_HOTLINK").body;
  EXPECT_TRUE(Has(record, "id=\"ordercopy\"")) << record;
  std::string choice = Page("ddchoice.htm").body;
  EXPECT_TRUE(Has(choice, "Interlibrary loan desk")) << choice;
  EXPECT_TRUE(Has(choice, "Copy by post")) << choice;
  std::string form = Page("ddorder.htm", "qx.order.provider=0&qx.order.method=0").body;
  // The form leads to ddmail.htm, the page that the next request posts to.
  EXPECT_TRUE(Has(form, "value=\"ddmail.htm\"")) << form;
  EXPECT_TRUE(Has(form, "Harbour news one")) << form;
  // Sends a recipient of its own along with the order. The mail must go to the supplier's
  // configured address all the same.
  std::string done = Post(
                         "qx.nextform=ddmail.htm&qx.order.provider=0&qx.order.method=0"
                         "&qx.order.name=Ann+Reader&qx.order.email=ann%40example.org"
                         "&qx.order.address=1+Quay+Street&qx.export.mailto.p=evil%40example.org")
                         .body;
  EXPECT_TRUE(Has(done, "id=\"orderdone\"")) << done;
  std::string mail = smtp_.WaitForText("mail-1.txt", 20000);
  EXPECT_TRUE(Has(mail, "X-RcptTo: loans@library.example.org"))
      << mail << done << e2e::ReadFile(smtp_.File("sink.out"))
      << e2e::ReadFile(dir_.File("nimbald.out"));
  EXPECT_FALSE(Has(mail, "evil@example.org")) << mail;
  EXPECT_TRUE(Has(mail, "Subject: Document order")) << mail;
  // The plus signs and %40 of the request must arrive decoded in the mail.
  EXPECT_TRUE(Has(mail, "Ann Reader")) << mail;
  EXPECT_TRUE(Has(mail, "ann@example.org")) << mail;
  EXPECT_TRUE(Has(mail, "1 Quay Street")) << mail;
  EXPECT_TRUE(Has(mail, "Harbour news one")) << mail;

  // Without a name nothing is sent.
  std::string refused = Post(
                            "qx.nextform=ddmail.htm&qx.order.provider=0&qx.order.method=0"
                            "&qx.order.name=&qx.order.email=ann%40example.org")
                            .body;
  EXPECT_TRUE(Has(refused, "id=\"orderproblem\"")) << refused;
  // The one message is the order from above; the refused one added none.
  EXPECT_EQ(1, MailCount());
}

}  // namespace
