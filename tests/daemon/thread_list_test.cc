// Reader and writer threads: a static answer sent from the thread, a request
// handed back, and a thread past its time limit woken and joined.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "daemon/ThreadList.h"

namespace nimbald {
namespace {

// Runs reader and writer threads over local socket pairs, the test playing the browser on fds[1]
// while the thread under test gets fds[0]. Each thread is started on a pool, added to a
// ThreadList, and collected by repeated Reap and TakeFinished calls. A pair closes both ends when
// it goes, so a test whose thread closed its own end must first set that entry to -1.
struct Pair {
  int fds[2] = {-1, -1};
  Pair() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }
  ~Pair() {
    for (int fd : fds) ::close(fd);
  }
};

// Blocks until the other side ends its sending; an error also ends the loop and looks like a
// normal end.
std::string ReadToEnd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Tries for about five seconds (500 passes, 10 ms apart) and returns an empty list if nothing
// finishes, so callers must check the size. The same now goes to every Reap, which lets a test
// pretend that time has passed.
template <class T>
std::vector<std::unique_ptr<T>> ReapUntilFinished(ThreadList<T>& list, std::time_t now) {
  std::vector<std::unique_ptr<T>> finished;
  for (int i = 0; i < 500 && finished.empty(); ++i) {
    list.Reap(now);
    finished = list.TakeFinished();
    if (finished.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return finished;
}

// Each answer echoes its argument, so the received text shows which service was called and with
// what: /a/b.htm arrives as a/b.htm.
ReaderServices Services() {
  ReaderServices s;
  s.staticAnswer = [](const std::string& path) {
    return std::make_shared<const std::string>("doc:" + path);
  };
  s.problemAnswer = [](const char* status) { return std::string("problem:") + status; };
  return s;
}

TEST(ReaderThread, AnswersDocumentsItselfAndHandsOtherRequestsBack) {
  const struct {
    const char* request;
    const char* answer;  // what the browser receives from the thread
    // Empty when the thread answered by itself. A bare "/" is handed over as "/?", and a body is
    // cut to its Content-Length, abcdef to abc for 3.
    const char* handed;  // what the main thread gets, as it will be dispatched
  } kCases[] = {
      {"GET /a/b.htm HTTP/1.0\r\n\r\n", "doc:a/b.htm", ""},
      {"GET /?x=1 HTTP/1.0\r\n\r\n", "", "GET /?x=1 HTTP/1.0\r\n\r\n"},
      {"GET / HTTP/1.0\r\n\r\n", "", "GET /? HTTP/1.0\r\n\r\n"},
      {"POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabcdef", "",
       "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"},
      {"POST / HTTP/1.0\r\nContent-Length: -2\r\n\r\n", "problem:400 Bad Request", ""},
  };
  // Declared ahead of the lists so that both outlive the readers, which hold a pointer to the
  // services.
  WorkerPool pool;
  ReaderServices services = Services();
  for (const auto& c : kCases) {
    Pair pair;
    ThreadList<ReaderThread> list;
    auto reader = std::make_unique<ReaderThread>(pair.fds[0], "127.0.0.1", &services);
    reader->Start(pool, nullptr);
    list.Add(std::move(reader));
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(c.request)),
              ::send(pair.fds[1], c.request, std::strlen(c.request), 0));
    // Closes only the sending direction, so the browser's end can still receive the answer.
    if (c.answer[0] != '\0') {
      ::shutdown(pair.fds[1], SHUT_WR);
      EXPECT_EQ(c.answer, ReadToEnd(pair.fds[1])) << c.request;
    }
    auto finished = ReapUntilFinished(list, std::time(nullptr));
    ASSERT_EQ(1u, finished.size()) << c.request;
    EXPECT_EQ(c.handed, finished[0]->Request().Text()) << c.request;
  }
}

TEST(ReaderThread, ThreadPastItsTimeLimitIsWokenAndJoined) {
  WorkerPool pool;
  ReaderServices services = Services();
  Pair pair;
  ThreadList<ReaderThread> list;
  auto reader = std::make_unique<ReaderThread>(pair.fds[0], "127.0.0.1", &services);
  reader->Start(pool, nullptr);
  list.Add(std::move(reader));
  ::send(pair.fds[1], "GET /slow", 9, 0);  // and then nothing more
  list.Reap(std::time(nullptr));
  EXPECT_TRUE(list.TakeFinished().empty()) << "still within its time";
  // No real waiting for the limit: a now one second beyond it makes the thread overdue at once,
  // and the repeated passes give it time to wake and end.
  auto finished =
      ReapUntilFinished(list, std::time(nullptr) + ThreadList<ReaderThread>::kTimeLimit + 1);
  ASSERT_EQ(1u, finished.size());
  EXPECT_FALSE(finished[0]->HasRequest());
  EXPECT_FALSE(list.AnyRunning());
}

TEST(WriterThread, SendsEverythingThenEndsAndClosesTheConnection) {
  WorkerPool pool;
  Pair pair;
  ThreadList<WriterThread> list;
  std::string big(300000, 'z');
  // Kept because the number is still needed after the writer has closed it.
  const int socket = pair.fds[0];
  auto writer = std::make_unique<WriterThread>(socket, big);
  writer->Start(pool, nullptr);
  list.Add(std::move(writer));
  // Reading to the end also proves that the writer ended the connection, since otherwise this call
  // would not return.
  EXPECT_EQ(big, ReadToEnd(pair.fds[1]));
  auto finished = ReapUntilFinished(list, std::time(nullptr));
  ASSERT_EQ(1u, finished.size());
  // The writer closed its socket: the main thread must not close it again.
  EXPECT_TRUE(finished[0]->SocketReleased());
  EXPECT_EQ(-1, ::fcntl(socket, F_GETFD));
  EXPECT_EQ(EBADF, errno);
  // Otherwise the destructor would close this number again, by then possibly another connection's.
  pair.fds[0] = -1;
  // Waking a thread that has let its socket go leaves the number alone.
  Pair next;
  // Puts a different connection on the old number; an Interrupt that still used the number would
  // disturb it.
  ASSERT_EQ(socket, ::dup2(next.fds[0], socket));
  finished[0]->Interrupt();
  char byte = 'x';
  // MSG_NOSIGNAL turns a broken connection into a failed check instead of a SIGPIPE that ends the
  // test program.
  EXPECT_EQ(1, ::send(socket, &byte, 1, MSG_NOSIGNAL))
      << "the new connection on the number still works";
  EXPECT_EQ(1, ::recv(next.fds[1], &byte, 1, 0));
  ::close(socket);
}

}  // namespace
}  // namespace nimbald
