// The buffers and time limits of session connections: a connection must
// register within its limit, and a frame once begun must be whole within
// its own.
#include <gtest/gtest.h>

#include "daemon/SessionConnections.h"

namespace nimbald {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks deadlines without waiting: calls that depend on time are given points counted from
// kStart, so a limit passes by arithmetic. Received bytes go into Buffer() first and NoteReceived
// follows, which dates a frame from its first byte; TakeFrame then cuts a frame off the front.
// NextDeadline and Expired answer for the whole table.
const SteadyClock::time_point kStart{std::chrono::hours(1)};

TEST(SessionConnections, UnregisteredConnectionsExpireAfterTheirLimit) {
  SessionConnections table;
  table.Add(5, "127.0.0.1", kStart);
  table.Add(7, "127.0.0.1", kStart + seconds(2));
  EXPECT_EQ(kStart + seconds(10), table.NextDeadline());
  EXPECT_TRUE(table.Expired(kStart + seconds(10) - milliseconds(1)).empty());
  // The limit itself already counts as expired. Expired only reports: 5 is listed again at 12 s.
  EXPECT_EQ(std::vector<int>{5}, table.Expired(kStart + seconds(10)));
  EXPECT_EQ((std::vector<int>{5, 7}), table.Expired(kStart + seconds(12)));

  table.Find(5)->SetRegistered();
  EXPECT_EQ(kStart + seconds(12), table.NextDeadline()) << "a registered idle connection has none";
  table.Remove(7);
  EXPECT_EQ(std::nullopt, table.NextDeadline());
  EXPECT_EQ(nullptr, table.Find(7));
  EXPECT_EQ("127.0.0.1", table.Find(5)->Peer());
}

TEST(SessionConnections, AFrameBegunMustBeWholeWithinItsLimit) {
  SessionConnection connection("127.0.0.1", kStart);
  connection.SetRegistered();
  connection.NoteReceived(kStart + seconds(1));
  EXPECT_EQ(std::nullopt, connection.Deadline()) << "nothing received";

  connection.Buffer() = "RESPONSE 1 5\nab";
  connection.NoteReceived(kStart + seconds(1));
  connection.Buffer() += "c";
  connection.NoteReceived(kStart + seconds(4));
  EXPECT_EQ(kStart + seconds(11), connection.Deadline()) << "counted from the first byte";

  connection.Buffer() += "\n\nQXMSGDONERESP";
  // 13 bytes of first line, 5 of "abc" with two newlines and 9 of QXMSGDONE make 27; the 4 left
  // over start a new ten seconds at 5 s.
  EXPECT_EQ("RESPONSE 1 5\nabc\n\nQXMSGDONE", connection.TakeFrame(27, kStart + seconds(5)));
  EXPECT_EQ("RESP", connection.Buffer());
  EXPECT_EQ(kStart + seconds(15), connection.Deadline()) << "the next frame has begun";
  EXPECT_EQ("RESP", connection.TakeFrame(4, kStart + seconds(6)));
  EXPECT_EQ(std::nullopt, connection.Deadline());
}

TEST(SessionConnections, TheRegistrationLimitHoldsWhileAFrameTrickles) {
  SessionConnection connection("127.0.0.1", kStart);
  for (int i = 0; i < 9; ++i) {
    connection.Buffer() += 'R';
    connection.NoteReceived(kStart + seconds(i));
  }
  // The first byte also came at kStart, so both limits end at 10 s and later bytes move neither.
  EXPECT_EQ(kStart + seconds(10), connection.Deadline());
}

}  // namespace
}  // namespace nimbald
