// The descriptor owner, the read/write/wait loops and the fault seam.
#include "platform/Io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/Errno.h"
#include "platform/FaultInjection.h"
#include "platform/UniqueFd.h"

using platform::Fault;
using platform::FaultPoint;
using platform::ScopedFault;
using platform::UniqueFd;

namespace {

// Exercises the descriptor owner and the read, write, send and wait helpers on real pipes and
// socket pairs. Pipe and SocketPair own both of their ends, so a test ends a stream by resetting
// one of them. ScopedFault makes chosen calls fail or fall short while it is in scope; its numbers
// are the first call hit, how many calls are hit, the errno, and the byte limit of a short
// transfer.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(0, ::pipe2(fds, O_CLOEXEC));
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

struct SocketPair {
  UniqueFd a, b;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
};

TEST(UniqueFd, ClosesOnceAndHandsOnWhenMoved) {
  Pipe p;
  int number = p.read.get();
  UniqueFd moved(std::move(p.read));
  EXPECT_FALSE(p.read);
  EXPECT_EQ(number, moved.get());
  UniqueFd assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(IsOpen(number));
  EXPECT_EQ(0, assigned.Close());
  // This holds because nothing is opened between the close and the check; a new descriptor could
  // be given the same number.
  EXPECT_FALSE(IsOpen(number));
  EXPECT_EQ(0, assigned.Close());  // already empty: nothing is closed twice
}

TEST(UniqueFd, ReleasedDescriptorStaysOpen) {
  Pipe p;
  // Once released, the number belongs to the test, which has to close it by hand.
  int number = p.write.release();
  EXPECT_FALSE(p.write);
  EXPECT_TRUE(IsOpen(number));
  ::close(number);
}

TEST(Io, ShortWritesAreCarriedOnUntilAllIsWritten) {
  Pipe p;
  const std::string text = "a line that arrives in pieces\n";
  {
    // The first five writes take at most 3 bytes each, 15 of the 30, so WriteAll has to go on from
    // the right offset to finish.
    ScopedFault shortWrites(Fault{FaultPoint::Write, 1, 5, 0, 3});
    platform::IoResult r = platform::WriteAll(p.write.get(), text.data(), text.size());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(text.size(), r.bytes);
  }
  // ReadToEnd sees the end of the pipe only when the write end is closed.
  p.write.reset();
  std::string got;
  EXPECT_TRUE(platform::ReadToEnd(p.read.get(), got, 1000).ok());
  EXPECT_EQ(text, got);
}

TEST(Io, AFullDiskEndsTheWriteWithItsErrorAndTheCountSoFar) {
  Pipe p;
  // The fault counts calls from here on, so "abc" is call 1 and "def" is call 2, which fails
  // before a byte is written.
  ScopedFault fullDisk(Fault{FaultPoint::Write, 2, 1, ENOSPC, 0});
  platform::IoResult first = platform::WriteAll(p.write.get(), "abc", 3);
  platform::IoResult second = platform::WriteAll(p.write.get(), "def", 3);
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(ENOSPC, second.error);
  EXPECT_EQ(0u, second.bytes);
  EXPECT_TRUE(platform::WriteAll(p.write.get(), "ghi", 3).ok());  // only the 2nd call fails
}

TEST(Io, ReadToEndStopsAtItsLimit) {
  Pipe p;
  ASSERT_TRUE(platform::WriteAll(p.write.get(), "0123456789", 10).ok());
  p.write.reset();
  std::string got;
  // Ten bytes against a limit of 4: the first four are kept and the rest is reported as EFBIG.
  platform::IoResult r = platform::ReadToEnd(p.read.get(), got, 4);
  EXPECT_EQ(EFBIG, r.error);
  EXPECT_EQ("0123", got);
}

TEST(Io, ReadAllStopsAtTheEndOfTheFile) {
  Pipe p;
  ASSERT_TRUE(platform::WriteAll(p.write.get(), "abc", 3).ok());
  p.write.reset();
  char buffer[8];
  // Reaching the end after 3 of 8 bytes is a success, so a caller must look at the count to notice
  // a short read.
  platform::IoResult r = platform::ReadAll(p.read.get(), buffer, sizeof buffer);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(3u, r.bytes);
}

TEST(Io, ShortSocketSendsStillDeliverEveryByte) {
  SocketPair s;
  std::string text(100000, 'x');
  // The odd last byte shows up a tail that is lost or out of place.
  text[99999] = 'y';
  // At 777 bytes a call the text needs at least 129 sends, well within the 1000 calls the fault
  // covers.
  ScopedFault shortSends(Fault{FaultPoint::Send, 1, 1000, 0, 777});
  std::string got;
  // The reader drains as the sender goes, so a full socket buffer never stalls.
  std::thread reader([&] {
    char piece[4096];
    // Counts bytes instead of waiting for the end of the stream, because the sending end stays
    // open.
    while (got.size() < text.size()) {
      ssize_t n = platform::RecvSome(s.b.get(), piece, sizeof piece);
      if (n <= 0) break;
      got.append(piece, static_cast<std::size_t>(n));
    }
  });
  platform::IoResult r = platform::SendAll(s.a.get(), text.data(), text.size());
  // The thread appends to got without a lock, so it may be read only after the join.
  reader.join();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(text, got);
}

TEST(Io, SendToAClosedPeerGivesEpipeNotASignal) {
  SocketPair s;
  s.b.reset();
  // A plain send to a closed peer raises SIGPIPE, which by default would end the whole test
  // program.
  platform::IoResult r = platform::SendAll(s.a.get(), "x", 1);
  EXPECT_EQ(EPIPE, r.error);
}

TEST(Io, WaitsEndAsReadyOrTimedOut) {
  Pipe p;
  // An empty pipe has nothing to read but has room to write; the single byte below makes it
  // readable.
  EXPECT_EQ(platform::WaitResult::TimedOut, platform::WaitReadable(p.read.get(), 10));
  EXPECT_EQ(platform::WaitResult::Ready, platform::WaitWritable(p.write.get(), 10));
  ASSERT_TRUE(platform::WriteAll(p.write.get(), "x", 1).ok());
  EXPECT_EQ(platform::WaitResult::Ready, platform::WaitReadable(p.read.get(), 10));
}

TEST(Io, ArmedFaultsHitOnlyTheirPointAndCall) {
  ScopedFault refused(Fault{FaultPoint::Open, 2, 1, EACCES, 0});
  UniqueFd first = platform::OpenFile("/dev/null", O_RDONLY);
  UniqueFd second = platform::OpenFile("/dev/null", O_RDONLY);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(EACCES, errno);
  EXPECT_TRUE(platform::OpenFile("/dev/null", O_RDONLY));        // only the 2nd call fails
  // Syncing a device such as /dev/null may fail with an error of its own, so only EIO counts as
  // wrong.
  EXPECT_EQ(0, platform::SyncFile(first.get()) == EIO ? 1 : 0);  // another point: not armed
}

TEST(Io, ARefusedConnectIsReportedAsItsErrno) {
  SocketPair s;
  ScopedFault refused(Fault{FaultPoint::Connect, 1, 1, ECONNREFUSED, 0});
  sockaddr address = {};
  EXPECT_EQ(ECONNREFUSED, platform::Connect(s.a.get(), &address, sizeof address));
}

TEST(Errno, FailedCallsReadTheSameWayEverywhere) {
  EXPECT_EQ("open() \"/a.htm\" failed (13: Permission denied)",
            platform::CallFailedText("open", "/a.htm", EACCES));
  // With an empty subject the quoted part is left out altogether.
  EXPECT_EQ("poll() failed (4: Interrupted system call)",
            platform::CallFailedText("poll", "", EINTR));
}

}  // namespace
