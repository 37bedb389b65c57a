// One user's queue: at most 100 waiting, one request out at a time, idleness,
// and every browser answered when the user is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "daemon/UserTable.h"

namespace nimbald {
namespace {

// Runs the queue rules without sockets, processes or waiting: FakeHost records what an entry asks
// of its host and answers with values the test sets. A request enters by HandleRequest, which
// starts a process, or by Push, which only queues it. SendNext with a connection number plays the
// registration and sends the oldest request, whose browser then waits until ClearWaitingBrowser
// plays the arrival of its page. UserTable holds the entries by user number and drops those that
// are idle, late or cut off.
class FakeHost : public SessionHost {
 public:
  bool SendFrame(int connection, const std::string& frame) override {
    frames.push_back({connection, frame});
    return sendWorks;
  }
  void CloseConnection(int socket) override { closed.push_back(socket); }
  void AnswerProblem(int browser, const char* status) override {
    answered.push_back({browser, status});
  }
  bool StartProcess(UserEntry&, const char* relogin) override {
    starts.push_back(relogin);
    return startWorks;
  }
  void Log(const char* text) override { logs.push_back(text); }
  std::time_t Now() override { return now; }
  std::chrono::steady_clock::time_point Clock() override { return clock; }

  std::vector<std::pair<int, std::string>> frames;
  std::vector<int> closed;
  std::vector<std::pair<int, std::string>> answered;
  std::vector<std::string> starts;
  std::vector<std::string> logs;
  bool sendWorks = true;
  bool startWorks = true;
  // Two separate clocks: idleness is measured with "now" and page deadlines with "clock". Moving
  // one leaves the other where it is.
  std::time_t now = 1000;
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};

// The text ends with "&" because the entry puts its marker straight after it: "a=1&" goes out as
// "a=1&NMREQUEST".
QueuedRequest Request(int browser, const char* text = "a=1&") {
  return QueuedRequest{browser, text, browser};
}

TEST(UserEntryQueue, FirstRequestStartsTheProcessAndWaitsForRegistration) {
  const struct {
    bool newNumber;
    // "N" for a number just drawn and "Y" for one that was known before, which the started process
    // gets as its relogin value.
    const char* relogin;
  } kCases[] = {{true, "N"}, {false, "Y"}};
  for (const auto& c : kCases) {
    FakeHost host;
    UserEntry entry(42, host);
    EXPECT_TRUE(entry.HandleRequest(Request(10), c.newNumber));
    ASSERT_EQ(1u, host.starts.size());
    EXPECT_EQ(c.relogin, host.starts[0]);
    EXPECT_TRUE(host.frames.empty()) << "nothing is sent before the process registers";
    EXPECT_EQ(1u, entry.QueueLength());
    // Zero means "not idle" and is not a time; a queued request keeps the entry in this state.
    EXPECT_EQ(0, entry.IdleSince());
    EXPECT_TRUE(entry.SendNext(7));  // the registration
    ASSERT_EQ(1u, host.frames.size());
    EXPECT_EQ(7, host.frames[0].first);
    EXPECT_EQ("a=1&NMREQUEST", host.frames[0].second);
    EXPECT_EQ(10, entry.WaitingBrowser());
    EXPECT_EQ(host.now, entry.IdleSince()) << "the queue became empty by a send";
  }
}

TEST(UserEntryQueue, RequestsWaitWhileOneIsOutAndGoInArrivalOrder) {
  FakeHost host;
  UserEntry entry(42, host);
  entry.HandleRequest(Request(10, "n=1&"), true);
  entry.SendNext(7);
  entry.ClearWaitingBrowser();
  entry.SetStarted(true);
  // The fake process is not running: later requests would restart it.
  // Registered and busy instead: a browser waits, so new requests queue.
  host.frames.clear();
  entry.SendNext(7);  // nothing queued: the entry goes idle
  EXPECT_EQ(-1, entry.WaitingBrowser());
  // The queue is empty and there is no connection, so nothing goes out and no browser is set as
  // waiting.
  EXPECT_FALSE(entry.SendNext(-1));
  EXPECT_TRUE(entry.Push(Request(11, "n=2&")));
  EXPECT_TRUE(entry.Push(Request(12, "n=3&")));
  // A queued request ends the idleness that began when the queue ran empty.
  EXPECT_EQ(0, entry.IdleSince());
  EXPECT_TRUE(entry.SendNext(7));
  EXPECT_EQ(11, entry.WaitingBrowser());
  entry.ClearWaitingBrowser();  // its page came back: the next may go out
  EXPECT_TRUE(entry.SendNext(7));
  EXPECT_EQ(12, entry.WaitingBrowser());
  ASSERT_EQ(2u, host.frames.size());
  EXPECT_EQ("n=2&NMREQUEST", host.frames[0].second);
  EXPECT_EQ("n=3&NMREQUEST", host.frames[1].second);
  entry.ClearWaitingBrowser();
  EXPECT_FALSE(entry.SendNext(7));
  EXPECT_EQ(-1, entry.WaitingBrowser());
}

TEST(UserEntryQueue, HundredAndFirstRequestIsRefusedWith503) {
  FakeHost host;
  UserEntry entry(42, host);
  // No process registers in this test, so this request stays queued and takes the first of the 100
  // places; the loop adds the other 99.
  entry.HandleRequest(Request(1000), true);
  for (int i = 1; i < static_cast<int>(UserEntry::kQueueLimit); ++i)
    EXPECT_TRUE(entry.Push(Request(1000 + i)));
  EXPECT_EQ(UserEntry::kQueueLimit, entry.QueueLength());
  EXPECT_FALSE(entry.Push(Request(5000)));
  EXPECT_EQ("Adult input queue is full. New request discarded", host.logs.back());
  // HandleRequest returns true for a refused request as well. The refusal shows in the 503 sent to
  // the browser, whereas Push reports it by returning false and leaves the answer to its caller.
  EXPECT_TRUE(entry.HandleRequest(Request(5001), false));
  ASSERT_FALSE(host.answered.empty());
  EXPECT_EQ(5001, host.answered.back().first);
  EXPECT_EQ("503 Service Unavailable", host.answered.back().second);
  EXPECT_EQ(UserEntry::kQueueLimit, entry.QueueLength());
}

TEST(UserEntryQueue, DeadProcessIsRestartedAsReloginAndItsBrowserAnswered) {
  FakeHost host;
  UserEntry entry(42, host);
  entry.HandleRequest(Request(10), true);
  entry.SendNext(7);  // out to the process, which is not running (never really started)
  EXPECT_TRUE(entry.HandleRequest(Request(11), false));
  EXPECT_EQ("Have to restart nimbal_user", host.logs.back());
  // The second start says "Y" although the first said "N": by now the number is no longer new.
  ASSERT_EQ(2u, host.starts.size());
  EXPECT_EQ("Y", host.starts[1]);
  EXPECT_EQ(std::vector<int>{7}, host.closed);
  EXPECT_EQ(-1, entry.Connection()) << "the new process may register";
  // Browser 10 is answered because its request went to the process that is gone. Request 11 was
  // not sent yet, so it stays queued for the new process.
  ASSERT_EQ(1u, host.answered.size());
  EXPECT_EQ(10, host.answered[0].first);
  EXPECT_EQ(1u, entry.QueueLength());
}

TEST(UserEntryQueue, DropAnswersEveryBrowserAndClosesTheConnection) {
  FakeHost host;
  UserEntry entry(42, host);
  entry.HandleRequest(Request(10), true);
  entry.SendNext(7);
  entry.Push(Request(11));
  entry.Push(Request(12));
  entry.Drop();
  EXPECT_EQ(std::vector<int>{7}, host.closed);
  std::vector<int> answered;
  for (const auto& a : host.answered) answered.push_back(a.first);
  // The browser whose request is out comes first, then the queued ones in arrival order. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<int>{10, 11, 12}), answered);
  EXPECT_EQ(0u, entry.QueueLength());
  EXPECT_EQ(-1, entry.WaitingBrowser());
}

TEST(UserTable, IdleEntriesAreDroppedButBusyOnesStay) {
  FakeHost host;
  UserTable table(host);
  UserEntry& idle = table.FindOrCreate(1);
  idle.HandleRequest(Request(10), true);
  idle.SendNext(7);
  idle.ClearWaitingBrowser();
  UserEntry& busy = table.FindOrCreate(2);
  busy.HandleRequest(Request(20), true);
  // This send empties the queue just as it did for the first entry. What keeps the busy entry is
  // browser 20, still waiting for its page.
  busy.SendNext(8);
  UserEntry& fresh = table.FindOrCreate(3);
  fresh.HandleRequest(Request(30), true);  // waiting for registration: idle since 0
  // The argument is a cut-off, and only entries idle since before it go. The first entry became
  // idle at 1000, so a cut-off of 1000 spares it and 1001 drops it.
  EXPECT_EQ(0, table.DropIdle(host.now));
  EXPECT_EQ(1, table.DropIdle(host.now + 1));
  EXPECT_FALSE(table.Contains(1));
  EXPECT_TRUE(table.Contains(2));
  EXPECT_TRUE(table.Contains(3));
  EXPECT_EQ("removing idle nimbal_user 1", host.logs.back());

  table.DropBySocket(8);  // the busy one's connection went away
  EXPECT_FALSE(table.Contains(2));
  // The 7 comes from the idle entry dropped above. DropBySocket adds no 8, which keeps the socket
  // from being closed twice.
  EXPECT_EQ(std::vector<int>{7}, host.closed) << "the caller closes the socket it names";
  EXPECT_EQ(20, host.answered.back().first);
}

// A process that stops answering: its browsers get 504 once the page
// deadline has passed, counted from the send (or from the start while the
// process has not registered), and the entry goes, so that its late page
// can never reach anyone and the next request starts a new process.
TEST(UserTable, PagesOverTheirDeadlineAreAnsweredWith504AndTheEntryDropped) {
  using std::chrono::seconds;
  const seconds limit(60);
  FakeHost host;
  UserTable table(host);
  const auto start = host.clock;
  table.FindOrCreate(1).HandleRequest(Request(10), true);  // never registers
  UserEntry& hung = table.FindOrCreate(2);
  hung.HandleRequest(Request(20), true);
  // From here the two deadlines differ: entry 1 counts from its start and is due at start + 60,
  // entry 2 counts from the send below and is due at start + 65.
  host.clock += seconds(5);
  table.SendNext(8, 2);  // registered; the request is out from now
  hung.Push(Request(21));
  UserEntry& answered = table.FindOrCreate(3);
  answered.HandleRequest(Request(30), true);
  table.SendNext(9, 3);
  answered.ClearWaitingBrowser();  // its page came
  host.answered.clear();

  // DropLate returns the next deadline still to come, or nothing when no entry has one, so a
  // caller can tell how long it may wait. At start + 59 nobody is late and the answer is start +
  // 60.
  EXPECT_EQ(start + limit, table.DropLate(start + limit - seconds(1), limit));
  EXPECT_TRUE(host.answered.empty());
  // The deadline itself already counts as late: at exactly start + 60 entry 1 goes, and start + 65
  // is the next one.
  EXPECT_EQ(start + seconds(5) + limit, table.DropLate(start + limit, limit));
  EXPECT_FALSE(table.Contains(1));
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{10, "504 Gateway Timeout"}}), host.answered);
  EXPECT_EQ("nimbal_user 1 gave no page within 60 seconds", host.logs.back());

  // Entry 3 remains but has no page outstanding, so there is no further deadline to return.
  EXPECT_EQ(std::nullopt, table.DropLate(start + seconds(5) + limit, limit));
  EXPECT_FALSE(table.Contains(2));
  EXPECT_EQ(
      (std::vector<std::pair<int, std::string>>{
          {10, "504 Gateway Timeout"}, {20, "504 Gateway Timeout"}, {21, "504 Gateway Timeout"}}),
      host.answered)
      << "the queued request is answered too";
  EXPECT_EQ(std::vector<int>{8}, host.closed) << "the late page can never arrive";
  EXPECT_TRUE(table.Contains(3)) << "an entry that got its page has no deadline";
  EXPECT_EQ(std::nullopt, table.DropLate(start + seconds(3600), limit));
  EXPECT_TRUE(table.Contains(3));
}

}  // namespace
}  // namespace nimbald
