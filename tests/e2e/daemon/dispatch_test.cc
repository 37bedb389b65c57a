// Dynamic requests relayed to session processes: registration, queueing,
// relogin after a crash, idle drops, the last response, the Expires line for
// "MSIE", address masks and site directories.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

// The number comes from the session's echo of its fields, so it is what the session itself was
// given. Tests send it back in QX.USERNUMBER.P to reach the same user again.
std::string UserOf(const std::string& answer) {
  return DaemonSite::Echoed(answer, "QX.USERNUMBER.P");
}

// The session's echo carries its process id and a count of requests, and the tests below rest on
// these: an equal PID means the same process, and a COUNT of 2 means that it is answering this
// user's second request.
TEST(Dispatch, FirstRequestStartsASessionAndLaterOnesReachTheSameProcess) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string first = site.Get("/?a=1&b=two+words");
  Answer a = SplitAnswer(first);
  ASSERT_EQ("HTTP/1.0 200 OK", a.statusLine) << first;
  EXPECT_EQ("Nimbal-4.1", HeaderValue(a, "Server"));
  EXPECT_EQ("", HeaderValue(a, "Expires"));
  EXPECT_EQ("text/html", HeaderValue(a, "Content-type"));
  EXPECT_EQ("N", DaemonSite::Echoed(first, "ISRELOGIN"));
  EXPECT_EQ("7", DaemonSite::Echoed(first, "WWWID"));
  EXPECT_EQ("1", DaemonSite::Echoed(first, "a"));
  EXPECT_EQ("two words", DaemonSite::Echoed(first, "b"));
  EXPECT_EQ("127.0.0.1", DaemonSite::Echoed(first, "REMOTE_ADDR"));
  EXPECT_EQ("GET", DaemonSite::Echoed(first, "REQUEST_METHOD"));
  std::string user = UserOf(first);
  ASSERT_FALSE(user.empty());
  // The number reaches the session twice, as a form field and as USERNUMBER, and the two must
  // agree.
  EXPECT_EQ(user, DaemonSite::Echoed(first, "USERNUMBER"));

  std::string second = site.Post("/", "QX.USERNUMBER.P=" + user + "&c=3");
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(second).statusLine) << second;
  EXPECT_EQ(DaemonSite::Echoed(first, "PID"), DaemonSite::Echoed(second, "PID"));
  EXPECT_EQ("2", DaemonSite::Echoed(second, "COUNT"));
  EXPECT_EQ("3", DaemonSite::Echoed(second, "c"));
  EXPECT_EQ("POST", DaemonSite::Echoed(second, "REQUEST_METHOD"));

  std::string root = site.Get("/");
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(root).statusLine)
      << "'GET /' is the session's start page";
  EXPECT_NE(user, UserOf(root)) << "a request without a number is a new user";
}

// All seventy users exist before the second round begins. A COUNT of 2 for each then shows that
// its session lived on beside the others; a session started afresh would answer 1.
TEST(Dispatch, SeventyUsersAreAllWatchedAndServed) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::vector<std::string> users;
  for (int i = 0; i < 70; ++i) {
    users.push_back(UserOf(site.Get("/?round=1")));
    ASSERT_FALSE(users.back().empty()) << i;
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::string again = site.Get("/?round=2&QX.USERNUMBER.P=" + users[i]);
    EXPECT_EQ("2", DaemonSite::Echoed(again, "COUNT")) << "user " << i << " of " << users.size();
  }
}

TEST(Dispatch, UserNumberTheDaemonNeverDrewIsReplacedByAFreshOne) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string answer = site.Get("/?QX.USERNUMBER.P=123456789");
  // N means that the daemon treats the sender as a new user and not as one returning, although the
  // request carried a number.
  EXPECT_EQ("N", DaemonSite::Echoed(answer, "ISRELOGIN")) << answer;
  std::string user = UserOf(answer);
  EXPECT_NE("123456789", user);
  EXPECT_EQ(user, DaemonSite::Echoed(answer, "USERNUMBER"));
}

TEST(Dispatch, KnownNumbersSurviveARestartOfTheDaemon) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string first = site.Get("/?x=1");
  std::string user = UserOf(first);
  ASSERT_FALSE(user.empty());
  EXPECT_EQ("2", DaemonSite::Echoed(site.Get("/?QX.USERNUMBER.P=" + user), "COUNT"));
  EXPECT_EQ(0, site.Stop());
  // The space after the number makes the match end where the number ends: 42 followed by a space
  // is not found in a line starting with 420.
  EXPECT_NE(std::string::npos, site.Dir().Read("nimbald.users").find(user + " "));
  struct stat st {};
  ASSERT_EQ(0, ::stat(site.Dir().File("nimbald.users").c_str(), &st));
  // The mask 0777 drops the file type bits, leaving the permissions: 0600 lets only the owner read
  // and write the list of numbers.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_TRUE(site.Start());
  std::string again = site.Get("/?QX.USERNUMBER.P=" + user);
  // The process from before the restart is not the one answering, hence Y, but the number is
  // recognised and kept. A number the daemon had not drawn would give N and a fresh one.
  EXPECT_EQ("Y", DaemonSite::Echoed(again, "ISRELOGIN")) << again;
  EXPECT_EQ(user, UserOf(again));
}

// The first request keeps the session busy for 1500 ms and the second is sent 300 ms into that
// time. The opening request counted 1, so the slow one must be 2 and the quick one 3; n shows that
// each browser got its own answer and not the other's.
TEST(Dispatch, SecondRequestWaitsForTheFirstAndIsSentRightAfter) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string user = UserOf(site.Get("/?x=0"));
  ASSERT_FALSE(user.empty());
  std::string slow, quick;
  std::thread first([&] { slow = site.Get("/?QX.USERNUMBER.P=" + user + "&peer.sleep=1500&n=1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first is out to the process
  quick = site.Get("/?QX.USERNUMBER.P=" + user + "&n=2");
  // The thread writes slow, so it may be read only after the join.
  first.join();
  EXPECT_EQ("1", DaemonSite::Echoed(slow, "n")) << slow;
  EXPECT_EQ("2", DaemonSite::Echoed(slow, "COUNT"));
  EXPECT_EQ("2", DaemonSite::Echoed(quick, "n")) << quick;
  EXPECT_EQ("3", DaemonSite::Echoed(quick, "COUNT"));
}

// The name is matched whatever its case, as the row with "msie 4.01" requires. The Expires date
// lies in the past, which tells a browser that the page is already stale; other browsers must get
// no such line.
TEST(Dispatch, BrowserNamedMsieGetsTheExpiresLine) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  const struct {
    const char* agent;
    bool expires;
  } kCases[] = {
      {"User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)\r\n", true},
      {"User-Agent: Mozilla/4.0 (compatible; msie 4.01)\r\n", true},
      {"User-Agent: Lynx/2.8\r\n", false},
  };
  for (const auto& c : kCases) {
    Answer a = SplitAnswer(site.Get("/?x=1", c.agent));
    EXPECT_EQ(c.expires ? "Thu, 01 Dec 1994 16:00:00 GMT" : "", HeaderValue(a, "Expires"))
        << c.agent;
    EXPECT_NE(std::string::npos, a.header.find(c.expires ? "GMT\nServer: " : "\nServer: "))
        << a.header;
  }
}

// A session can end in two ways here: in the middle of a request, when a browser is waiting and
// must be answered, and while idle, when nobody is. In both cases the next request must find a new
// process, seen by its PID, under the old number.
TEST(Dispatch, CrashedSessionAnswersItsBrowserAndComesBackAsRelogin) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string first = site.Get("/?x=1");
  std::string user = UserOf(first);
  ASSERT_FALSE(user.empty());
  Answer crashed = SplitAnswer(site.Get("/?QX.USERNUMBER.P=" + user + "&peer.crash=1"));
  EXPECT_EQ("HTTP/1.0 500 Internal Server Error", crashed.statusLine)
      << "the waiting browser is answered";
  EXPECT_NE(std::string::npos, crashed.body.find("Reload this page."));
  std::string again = site.Get("/?QX.USERNUMBER.P=" + user);
  EXPECT_EQ("Y", DaemonSite::Echoed(again, "ISRELOGIN")) << again;
  EXPECT_NE(DaemonSite::Echoed(first, "PID"), DaemonSite::Echoed(again, "PID"));

  // Killed from outside while idle: the next request restarts it too.
  pid_t pid = std::stoi(DaemonSite::Echoed(again, "PID"));
  ASSERT_EQ(0, ::kill(pid, SIGKILL));
  // The pause lets the killed process be gone before the next request is sent, so that the request
  // does not overlap with its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string third = site.Get("/?QX.USERNUMBER.P=" + user);
  EXPECT_EQ("Y", DaemonSite::Echoed(third, "ISRELOGIN")) << third;
  EXPECT_NE(DaemonSite::Echoed(again, "PID"), DaemonSite::Echoed(third, "PID"));
}

// The page that ends a session must arrive whole, up to its closing tags, and without the QXMSG
// marker that closes a frame between session and daemon.
TEST(Dispatch, LastResponseIsDeliveredAndEndsTheSession) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string user = UserOf(site.Get("/?x=1"));
  std::string last = site.Get("/?QX.USERNUMBER.P=" + user + "&peer.logout=1");
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(last).statusLine) << last;
  EXPECT_NE(std::string::npos, last.find("</pre></html>\n")) << last;
  EXPECT_EQ(std::string::npos, last.find("QXMSG"));
  // The logout removed the user's state: the old number names nothing now.
  std::string next = site.Get("/?QX.USERNUMBER.P=" + user);
  // N is the difference from a crash or an idle drop: those keep the user's state and give Y,
  // while a logout gives it up.
  EXPECT_EQ("N", DaemonSite::Echoed(next, "ISRELOGIN")) << next;
  EXPECT_NE(user, UserOf(next));
  EXPECT_EQ("1", DaemonSite::Echoed(next, "COUNT"));
}

// The body holds the marker's letters in lower case and a run of 70000 x. Finding that run
// unbroken, with the closing tags right behind it, shows that the page was neither cut at the
// mention nor damaged on the way.
TEST(Dispatch, PageMentioningTheMarkerIsKeptWhole) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string answer = site.Get("/?peer.marker=1&peer.size=70000");
  EXPECT_NE(std::string::npos, answer.find("mentions qxmsg in its text")) << answer.substr(0, 400);
  EXPECT_NE(std::string::npos, answer.find(std::string(70000, 'x') + "\n</pre></html>\n"));
}

// A response frame as the session process writes it.
std::string Frame(const std::string& user, const std::string& body) {
  // The size counts the body alone, without the first line or the end marker: Frame("42", "abc")
  // gives "RESPONSE 42 3", a newline, then "abcQXMSGDONE".
  return "RESPONSE " + user + " " + std::to_string(body.size()) + "\n" + body + "QXMSGDONE";
}

TEST(Dispatch, ResponseWithAnEmptyBodyGivesAnEmptyPage) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string user = UserOf(site.Get("/?x=1"));
  std::string answer =
      site.Get("/?QX.USERNUMBER.P=" + user + "&peer.frame=" + DaemonSite::Encoded(Frame(user, "")));
  EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\nDate: ")) << answer;
  // "Nimbal-4.1" and its newline are 11 characters. When they are the last of the answer, the
  // Server line ends it and no body follows.
  EXPECT_EQ("Nimbal-4.1\n", answer.substr(answer.size() - 11))
      << "the header lines and nothing more";
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(site.Get("/index.htm")).statusLine);
}

// The second request has no number, so it comes from a different user, whose session then writes a
// frame naming the victim. That browser gets a 500 without the forged text, and the victim's COUNT
// of 2 shows that its session was neither ended nor restarted.
TEST(Dispatch, ForgedResponseForAnotherUserIsRefused) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  std::string victim = UserOf(site.Get("/?x=1"));
  std::string forged = Frame(victim, "Content-type: text/html\n\nforged\n");
  Answer a = SplitAnswer(site.Get("/?peer.frame=" + DaemonSite::Encoded(forged)));
  EXPECT_EQ("HTTP/1.0 500 Internal Server Error", a.statusLine);
  EXPECT_EQ(std::string::npos, a.body.find("forged"));
  std::string still = site.Get("/?QX.USERNUMBER.P=" + victim);
  EXPECT_EQ("2", DaemonSite::Echoed(still, "COUNT")) << "the victim's session is untouched";
}

TEST(Dispatch, IdleUserIsDroppedAndComesBackAsRelogin) {
  DaemonSite site(Settings{{"timeout.adultIdle", "1"}});
  ASSERT_TRUE(site.Start());
  std::string first = site.Get("/?x=1");
  std::string user = UserOf(first);
  // The drop happens in the daemon's own time, with no request to mark it, so the test waits for
  // the log line before it sends the next request.
  ASSERT_TRUE(site.LogShows("removing idle nimbal_user " + user, 40000));
  std::string next = site.Get("/?QX.USERNUMBER.P=" + user);
  EXPECT_EQ("Y", DaemonSite::Echoed(next, "ISRELOGIN")) << next;
  EXPECT_NE(DaemonSite::Echoed(first, "PID"), DaemonSite::Echoed(next, "PID"));
}

// A browser that sends half a request keeps a reader thread pending, and the
// loop then wakes every 100 ms; the idle user is dropped all the same.
TEST(Dispatch, IdleUserIsDroppedWhileTheLoopNeverSleepsLong) {
  DaemonSite site(Settings{{"timeout.adultIdle", "1"}});
  ASSERT_TRUE(site.Start());
  std::string user = UserOf(site.Get("/?x=1"));
  int stalled = nimbal::e2e::Connect(site.Port());
  ASSERT_GE(stalled, 0);
  // The empty line that ends a request's header is held back, so the request stays unfinished for
  // as long as the socket is open.
  nimbal::e2e::SendAll(stalled, "GET /?x=2 HTTP/1.0\r\n");  // and nothing more
  EXPECT_TRUE(site.LogShows("removing idle nimbal_user " + user, 8000));
  ::close(stalled);
}

TEST(Dispatch, AddressMaskOverridesWhatTheBrowserSent) {
  DaemonSite site;
  site.Dir().Write("nimbal.net",
                   "# campus presets\n[CAMPUS]\nsite=campus\nwww.id=masked\n[OTHER]\nsite=other\n"
                   "[IPMASKS]\n10.0.0.1-10.0.0.9 OTHER\n127.0.0.1-127.0.0.255 CAMPUS\n");
  ASSERT_TRUE(site.Start());
  std::string answer = site.Get("/?site=browser&www.id=browser");
  EXPECT_EQ("campus", DaemonSite::Echoed(answer, "site")) << answer;
  EXPECT_EQ("masked", DaemonSite::Echoed(answer, "www.id")) << "masks may set protected names";
}

TEST(Dispatch, ScriptPathChoosesASiteDirectoryBelowTheCustomRoot) {
  DaemonSite site(Settings{{"www.dispatcher.custom_root", "sites"}});
  site.Dir().MakeDirectory("sites/site1");
  site.Dir().MakeDirectory("outside");
  // The request does not send "from"; only this site's own mask sets it. Its echo therefore proves
  // that the nimbal.net of the chosen directory was used.
  site.Dir().Write("sites/site1/nimbal.net", "[S1]\nfrom=site1\n[IPMASKS]\n127.0.0.1 S1\n");
  ASSERT_TRUE(site.Start());
  std::string answer = site.Get("/site1?x=1");
  EXPECT_EQ("site1", DaemonSite::Echoed(answer, "from")) << answer;
  std::string cwd = DaemonSite::Echoed(answer, "CWD");
  // Only the end is compared, since the private directory in front of it differs from run to run.
  // "/sites/site1" has 12 characters, and min keeps the start from falling below zero when the
  // path is shorter.
  EXPECT_EQ("/sites/site1", cwd.substr(cwd.size() - std::min<std::size_t>(cwd.size(), 12)));

  // The directory "outside" was created above, so the last two are refused for leaving the root
  // and not because the target does not exist: from sites/site1, two steps up and "outside" would
  // lead right to it.
  const char* kRefused[] = {"/nosuchsite?x=1", "/../outside?x=1", "/site1/../../outside?x=1"};
  for (const char* url : kRefused) {
    EXPECT_EQ("HTTP/1.0 404 Not Found", SplitAnswer(site.Get(url)).statusLine) << url;
  }
  EXPECT_TRUE(site.LogShows("Invalid directory (GET /nosuchsite?x=1 HTTP/1.0)", 5000));
}

}  // namespace
}  // namespace nimbal::e2e
