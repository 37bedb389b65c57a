// Socket.cc: connect, listen, and framed send / receive with deadlines.
#include "qdb/protocol/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/Io.h"

namespace qdb::wire {
namespace {

using Clock = std::chrono::steady_clock;

// Gives socket calls that would not block the manner of blocking calls with a time limit. Sending
// and receiving fix one deadline at the start, and each wait gets only what is left of it, so many
// short waits cannot add up past the timeout. Connecting and listening hold the new socket in a
// UniqueFd and release it to the caller only on success. The envelope calls leave closing to the
// caller, and bytes read past one envelope stay in the caller's decoder for the next call.
int RemainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline that has passed gives 0, a mere look, since poll-style calls take a negative
  // timeout as no limit.
  return left < 0 ? 0 : static_cast<int>(left);
}

// A wait that fails counts the same as one that runs out: callers report both as timed out.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
  const int wait = RemainingMs(deadline);
  platform::WaitResult r =
      events == POLLIN ? platform::WaitReadable(fd, wait) : platform::WaitWritable(fd, wait);
  return r == platform::WaitResult::Ready;
}

bool SplitAddress(const std::string& address, std::string* host, std::string* port) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  if (host->empty()) *host = "127.0.0.1";
  return true;
}

}  // namespace

int ConnectTo(const std::string& address, int timeout_ms, std::string* error) {
  std::string host, port;
  if (!SplitAddress(address, &host, &port)) {
    *error = "bad server address \"" + address + "\" (HOST:PORT)";
    return -1;
  }
  addrinfo hints{};
  // Must agree with the AF_INET socket made below, which could not connect to an IPv6 address.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    *error = "cannot resolve " + address;
    return -1;
  }
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    ::freeaddrinfo(found);
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Only the first address found is tried. The result is compared as an error number, with
  // EINPROGRESS meaning that the connection is still being made.
  int rc = platform::Connect(fd.get(), found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0 && rc != EINPROGRESS) {
    *error = "connect " + address + ": " + std::strerror(rc);
    return -1;
  }
  if (rc != 0) {
    if (!WaitFd(fd.get(), POLLOUT, Clock::now() + std::chrono::milliseconds(timeout_ms))) {
      *error = "connect " + address + ": timed out";
      return -1;
    }
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded or, for
    // example, was refused.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      *error = "connect " + address + ": " + std::strerror(soerr);
      return -1;
    }
  }
  // Sends small frames at once instead of holding them back until earlier data is acknowledged.
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd.release();
}

int ListenOn(const std::string& host, int port, int* bound_port, std::string* error) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton takes dotted addresses only, so a host name that ConnectTo would resolve is refused
  // here.
  if (::inet_pton(AF_INET, host.empty() ? "127.0.0.1" : host.c_str(), &a.sin_addr) != 1) {
    *error = "bad listen address " + host;
    return -1;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd.get(), 512) != 0) {
    *error = "listen on port " + std::to_string(port) + ": " + std::strerror(errno);
    return -1;
  }
  // With port 0 the system picks one at bind, so the real number has to be read back.
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  *bound_port = ntohs(a.sin_port);
  return fd.release();
}

IoResult SendEnvelope(int fd, const Envelope& message, int timeout_ms) {
  std::string frame = EncodeFrame(message);
  if (frame.empty()) return IoResult::kBadFrame;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t sent = 0;
  // A send may take only part: if 65536 of 100000 bytes go out, the next starts at that offset
  // with 34464. A failure midway leaves a cut frame on the stream, so the connection cannot carry
  // another.
  while (sent < frame.size()) {
    ssize_t n = platform::SendSome(fd, frame.data() + sent, frame.size() - sent, MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFd(fd, POLLOUT, deadline)) return IoResult::kTimedOut;
      continue;
    }
    return IoResult::kError;
  }
  return IoResult::kOk;
}

IoResult ReceiveEnvelope(int fd, FrameDecoder& decoder, Envelope* out, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[65536];
  for (;;) {
    // The decoder is asked before the wait, since an earlier read may have brought this envelope
    // too; waiting first could time out on bytes already in memory.
    switch (decoder.Next(out)) {
      case FrameDecoder::Result::kFrame:
        return IoResult::kOk;
      case FrameDecoder::Result::kError:
        return IoResult::kBadFrame;
      case FrameDecoder::Result::kNeedMore:
        break;
    }
    // Answers and requests alternate: the next message has rarely arrived
    // yet, so wait first and read when there is something to read.
    if (!WaitFd(fd, POLLIN, deadline)) return IoResult::kTimedOut;
    ssize_t n = platform::RecvSome(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      decoder.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
      continue;
    }
    // The peer's orderly close gives this result even when part of a frame has arrived.
    if (n == 0) return IoResult::kClosed;
    // Readiness can prove false; the loop waits again under the same deadline.
    if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return IoResult::kError;
  }
}

const char* IoResultText(IoResult r) {
  switch (r) {
    case IoResult::kOk:
      return "ok";
    case IoResult::kTimedOut:
      return "timed out";
    case IoResult::kClosed:
      return "connection closed";
    case IoResult::kError:
      return "connection failed";
    case IoResult::kBadFrame:
      return "malformed answer";
  }
  return "?";
}

}  // namespace qdb::wire
