// Attacks on the loopback link between nimbald and its session processes,
// one table: pages that hold the end marker where a read ends, connections
// to the session port that trickle or never speak, frames that lie about
// their length, and a session process that stops answering. Each must fail:
// while it is under way another user's page and a static file still arrive,
// and the attack itself ends the way the row says.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

std::string UserOf(const std::string& answer) {
  return DaemonSite::Echoed(answer, "QX.USERNUMBER.P");
}

// True when the process is gone or has exited (a zombie waits for its
// parent, the daemon, to reap it).
bool ProcessEnded(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// True once the daemon has closed `socket` (it reads the end, or a reset).
bool ClosedByPeer(int socket) {
  struct pollfd p = {socket, POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  char byte;
  return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// A browser request that runs in a thread of its own.
class Browser {
 public:
  Browser(const DaemonSite& site, std::string url)
      : thread_([this, &site, url = std::move(url)] {
          answer_ = site.Get(url);
          done_ = true;
        }) {}
  ~Browser() { Join(); }
  bool Done() const { return done_; }
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  std::atomic<bool> done_{false};
  std::string answer_;
  std::thread thread_;
};

// What one attack holds while it is under way.
struct AttackRun {
  DaemonSite* site = nullptr;
  int sessionPort = -1;
  std::unique_ptr<Browser> browser;  // the attacker's own browser request, if any
  int connection = -1;               // a raw connection to the session port, if any
  std::thread trickler;
  std::atomic<bool> stopTrickling{false};
  pid_t stopped = -1;  // a session process stopped with SIGSTOP
  std::string user;    // the attacker's user number
  ~AttackRun() {
    stopTrickling = true;
    if (trickler.joinable()) trickler.join();
    if (connection >= 0) ::close(connection);
    if (stopped > 0) ::kill(stopped, SIGCONT);
  }
  // True while the attack still holds something open.
  bool Active() const {
    if (browser) return !browser->Done();
    return connection >= 0 && !ClosedByPeer(connection);
  }
};

struct Attack {
  const char* label;
  // Whether the attack holds its connection open while the others are
  // served, or is refused at once.
  bool lasts;
  // Starts the attack and returns once it is under way.
  std::function<void(AttackRun&)> start;
  // Checks how the attack ended.
  std::function<void(AttackRun&)> finish;
};

// A page whose frame holds "QXMSGDONE" right where the first read of 16384
// bytes ends, and whose session then pauses: the daemon must wait for the
// rest without holding anyone else up.
void StartMarkerPage(AttackRun& run) {
  const std::string note = "paused." + std::to_string(::getpid());
  ::unlink(run.site->Dir().File(note).c_str());
  run.browser = std::make_unique<Browser>(
      *run.site, "/?peer.marker_at=16384&peer.pause_at=16384&peer.pause_ms=2500&peer.pause_note=" +
                     note + "&peer.size=30000");
  ASSERT_TRUE(WaitFor([&] { return run.site->Dir().Exists(note); }, 20000))
      << "the session has sent the first 16384 bytes";
}

void ExpectWholeMarkerPage(AttackRun& run) {
  const std::string& answer = run.browser->Join();
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(answer).statusLine) << answer.substr(0, 300);
  EXPECT_NE(std::string::npos, answer.find("xQXMSGDONE\n")) << "the marker is page text";
  EXPECT_NE(std::string::npos, answer.find(std::string(30000, 'x') + "\n</pre></html>\n"))
      << "the page arrived whole";
}

void StartTrickler(AttackRun& run) {
  run.connection = Connect(run.sessionPort);
  ASSERT_GE(run.connection, 0);
  run.trickler = std::thread([&run] {
    const std::string frame = "REGISTER 12345\nQXMSGDONE";
    for (char c : frame) {
      if (run.stopTrickling || !SendAll(run.connection, std::string(1, c))) return;
      for (int i = 0; i < 25 && !run.stopTrickling; ++i) ::usleep(20000);
    }
  });
}

void StartSilentConnection(AttackRun& run) {
  run.connection = Connect(run.sessionPort);
  ASSERT_GE(run.connection, 0);
}

void ExpectDroppedWithinItsLimit(AttackRun& run) {
  EXPECT_TRUE(WaitFor([&] { return ClosedByPeer(run.connection); }, 30000))
      << "the daemon lets the connection go after its time limit";
}

// The attacker's session answers with `frame` (the text of peer.frame).
std::function<void(AttackRun&)> StartForgedFrame(
    std::function<std::string(const std::string&)> frame) {
  return [frame](AttackRun& run) {
    run.user = UserOf(run.site->Get("/?attacker=1"));
    ASSERT_FALSE(run.user.empty());
    run.browser = std::make_unique<Browser>(
        *run.site,
        "/?QX.USERNUMBER.P=" + run.user + "&peer.frame=" + DaemonSite::Encoded(frame(run.user)));
  };
}

std::function<void(AttackRun&)> ExpectStatus(const char* status) {
  return [status](AttackRun& run) {
    Answer a = SplitAnswer(run.browser->Join());
    EXPECT_EQ(status, a.statusLine);
    EXPECT_NE(std::string::npos, a.body.find("A problem has occurred.")) << a.body;
  };
}

void StartStoppedSession(AttackRun& run) {
  std::string first = run.site->Get("/?attacker=1");
  run.user = UserOf(first);
  ASSERT_FALSE(run.user.empty());
  run.stopped = std::stoi(DaemonSite::Echoed(first, "PID"));
  ASSERT_EQ(0, ::kill(run.stopped, SIGSTOP));
  run.browser = std::make_unique<Browser>(*run.site, "/?QX.USERNUMBER.P=" + run.user);
}

void ExpectTimeOutAndARestart(AttackRun& run) {
  Answer late = SplitAnswer(run.browser->Join());
  EXPECT_EQ("HTTP/1.0 504 Gateway Timeout", late.statusLine);
  EXPECT_NE(std::string::npos, late.body.find("A problem has occurred."));
  EXPECT_TRUE(
      run.site->LogShows("nimbal_user " + run.user + " gave no page within 5 seconds", 5000));
  // The process is treated as dead: its connection is closed, so once it
  // runs again it ends, and its page never reaches anyone.
  ASSERT_EQ(0, ::kill(run.stopped, SIGCONT));
  EXPECT_TRUE(WaitFor([&] { return ProcessEnded(run.stopped); }, 20000));
  std::string next = run.site->Get("/?QX.USERNUMBER.P=" + run.user);
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(next).statusLine) << next;
  EXPECT_EQ("Y", DaemonSite::Echoed(next, "ISRELOGIN")) << "a new process, as a relogin";
  EXPECT_EQ("1", DaemonSite::Echoed(next, "COUNT"));
  EXPECT_NE(std::to_string(run.stopped), DaemonSite::Echoed(next, "PID"));
  run.stopped = -1;
}

std::string WithoutLength(const std::string& user) {
  return "RESPONSE " + user + "\nContent-type: text/html\n\nold layout\nQXMSGDONE";
}

std::string LongerThanSent(const std::string& user) {
  return "RESPONSE " + user + " 5000\nContent-type: text/html\n\nshort\nQXMSGDONE";
}

// The old rule took this frame as whole at its first marker.
std::string BodyIsAMarker(const std::string& user) {
  return "RESPONSE " + user + " 9\nQXMSGDONEQXMSGDONE";
}

TEST(SessionAttacks, EveryAttackFailsAndOtherUsersAreServedMeanwhile) {
  DaemonSite site(Settings{{"www.page_timeout", "5"}});
  ASSERT_TRUE(site.Start());
  std::string first = site.Get("/?victim=1");
  const std::string victim = UserOf(first);
  ASSERT_FALSE(victim.empty()) << first;
  const int sessionPort = std::stoi(DaemonSite::Echoed(first, "PORT"));

  const Attack kAttacks[] = {
      {"page holding the marker where a 16 KiB read ends", true, StartMarkerPage,
       ExpectWholeMarkerPage},
      {"session-port connection that trickles a registration", true, StartTrickler,
       ExpectDroppedWithinItsLimit},
      {"session-port connection that never speaks", true, StartSilentConnection,
       ExpectDroppedWithinItsLimit},
      {"response frame in the old layout, without a length", false, StartForgedFrame(WithoutLength),
       ExpectStatus("HTTP/1.0 500 Internal Server Error")},
      {"response frame that is shorter than its length", true, StartForgedFrame(LongerThanSent),
       ExpectStatus("HTTP/1.0 504 Gateway Timeout")},
      {"session process stopped with SIGSTOP", true, StartStoppedSession, ExpectTimeOutAndARestart},
  };
  int round = 1;
  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.label);
    AttackRun run;
    run.site = &site;
    run.sessionPort = sessionPort;
    attack.start(run);
    if (::testing::Test::HasFatalFailure()) return;
    ++round;
    std::string page = site.Get("/?QX.USERNUMBER.P=" + victim);
    std::string document = site.Get("/index.htm");
    const bool activeAfter = run.Active();
    EXPECT_EQ(std::to_string(round), DaemonSite::Echoed(page, "COUNT")) << page.substr(0, 300);
    EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(document).statusLine);
    if (attack.lasts) {
      EXPECT_TRUE(activeAfter) << "both answers came while the attack was still under way";
    }
    attack.finish(run);
  }
  // After all of them the victim's session answers as before.
  std::string last = site.Get("/?QX.USERNUMBER.P=" + victim);
  EXPECT_EQ(std::to_string(round + 1), DaemonSite::Echoed(last, "COUNT"));
}

// Pages whose frame holds the marker right before, at and after the ends of
// the reads are read whole; the framing unit tests try every offset.
TEST(SessionAttacks, MarkerPagesAtReadBoundariesArriveWhole) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  for (int at : {16383, 16384, 16385, 16392, 32768, 65536}) {
    std::string answer = site.Get("/?peer.marker_at=" + std::to_string(at) +
                                  "&peer.size=70000&at=" + std::to_string(at));
    EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(answer).statusLine) << at;
    EXPECT_NE(std::string::npos, answer.find("xQXMSGDONE\n")) << at;
    EXPECT_NE(std::string::npos, answer.find(std::string(70000, 'x') + "\n</pre></html>\n")) << at;
  }
  std::string user = UserOf(site.Get("/?x=1"));
  std::string answer = site.Get("/?QX.USERNUMBER.P=" + user +
                                "&peer.frame=" + DaemonSite::Encoded(BodyIsAMarker(user)));
  EXPECT_EQ("HTTP/1.0 200 OK", SplitAnswer(answer).statusLine) << answer;
  EXPECT_EQ("Nimbal-4.1\nQXMSGDONE", answer.substr(answer.size() - 20)) << "the body is the marker";
}

}  // namespace
}  // namespace nimbal::e2e
