// Io.cc: the loops, each a system call wrapped in the fault seam.
#include "platform/Io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/FaultInjection.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A write-like call through the seam: the fault's errno, a short count, or
// the call itself.
template <typename Call>
ssize_t Faulted(FaultPoint point, std::size_t size, Call call) {
  int error = 0;
  std::size_t most = 0;
  if (TakeFault(point, &error, &most)) {
    // A fault without a byte limit fails here and the system call is never made; errno is set as a
    // real failure would set it.
    if (most == 0) {
      errno = error;
      return -1;
    }
    // A short count still makes the real call: with 100 bytes asked and a limit of 10, 10 are
    // requested and the caller's loop goes on with the other 90.
    if (most < size) size = most;
  }
  return call(size);
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Never negative, because poll takes a negative timeout as no limit; a deadline already past
  // gives 0, a last look without sleeping.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

IoResult WriteAll(int fd, const void* data, std::size_t size) {
  IoResult r;
  const char* p = static_cast<const char*>(data);
  while (r.bytes < size) {
    ssize_t n = Faulted(FaultPoint::Write, size - r.bytes,
                        [&](std::size_t want) { return ::write(fd, p + r.bytes, want); });
    if (n < 0) {
      if (errno == EINTR) continue;
      // r.bytes keeps what was written before the failure, so the caller can tell how far the data
      // got.
      r.error = errno;
      return r;
    }
    r.bytes += static_cast<std::size_t>(n);
  }
  return r;
}

IoResult PwriteAll(int fd, const void* data, std::size_t size, off_t offset) {
  IoResult r;
  const char* p = static_cast<const char*>(data);
  while (r.bytes < size) {
    ssize_t n = Faulted(FaultPoint::Write, size - r.bytes, [&](std::size_t want) {
      // The offset moves with the bytes done: starting at 4096, after a short write of 1000 the
      // next goes to 5096. The descriptor's own file position stays where it was.
      return ::pwrite(fd, p + r.bytes, want, offset + static_cast<off_t>(r.bytes));
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      return r;
    }
    r.bytes += static_cast<std::size_t>(n);
  }
  return r;
}

IoResult SendAll(int socket, const void* data, std::size_t size, int flags, int wait_ms) {
  IoResult r;
  const char* p = static_cast<const char*>(data);
  while (r.bytes < size) {
    ssize_t n = Faulted(FaultPoint::Send, size - r.bytes, [&](std::size_t want) {
      // With MSG_NOSIGNAL a connection closed by the peer gives EPIPE here instead of a SIGPIPE,
      // whose default action ends the process.
      return ::send(socket, p + r.bytes, want, flags | MSG_NOSIGNAL);
    });
    if (n >= 0) {
      r.bytes += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // wait_ms limits each wait, not the whole transfer: a peer that keeps taking a little data
      // can hold this call much longer.
      WaitResult w = WaitWritable(socket, wait_ms);
      if (w == WaitResult::Ready) continue;
      r.error = w == WaitResult::TimedOut ? ETIMEDOUT : errno;
      return r;
    }
    r.error = errno;
    return r;
  }
  return r;
}

ssize_t ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    ssize_t n =
        Faulted(FaultPoint::Read, size, [&](std::size_t want) { return ::read(fd, data, want); });
    // Each retry passes through the seam again, so an injected EINTR uses up one of the fault's
    // calls per turn.
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t RecvSome(int socket, void* data, std::size_t size, int flags) {
  for (;;) {
    ssize_t n = Faulted(FaultPoint::Recv, size,
                        [&](std::size_t want) { return ::recv(socket, data, want, flags); });
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t SendSome(int socket, const void* data, std::size_t size, int flags) {
  for (;;) {
    ssize_t n = Faulted(FaultPoint::Send, size, [&](std::size_t want) {
      return ::send(socket, data, want, flags | MSG_NOSIGNAL);
    });
    // Unlike SendAll this makes one transfer at most: a short count or EAGAIN goes straight back
    // to the caller.
    if (n >= 0 || errno != EINTR) return n;
  }
}

IoResult ReadAll(int fd, void* data, std::size_t size) {
  IoResult r;
  char* p = static_cast<char*>(data);
  while (r.bytes < size) {
    ssize_t n = ReadSome(fd, p + r.bytes, size - r.bytes);
    if (n < 0) {
      r.error = errno;
      return r;
    }
    // Input that ends early sets no error here; the caller sees it by r.bytes being less than
    // size.
    if (n == 0) return r;
    r.bytes += static_cast<std::size_t>(n);
  }
  return r;
}

IoResult ReadToEnd(int fd, std::string& out, std::size_t limit) {
  IoResult r;
  char piece[16384];
  for (;;) {
    ssize_t n = ReadSome(fd, piece, sizeof piece);
    if (n < 0) {
      r.error = errno;
      return r;
    }
    if (n == 0) return r;
    std::size_t got = static_cast<std::size_t>(n);
    // With a limit of 20000 and two full pieces of 16384, the second adds only 3616 bytes and the
    // result is EFBIG. Input of exactly the limit passes, as the next read returns 0. The bytes
    // cut off are already consumed from fd.
    if (r.bytes + got > limit) {
      out.append(piece, limit - r.bytes);
      r.bytes = limit;
      r.error = EFBIG;
      return r;
    }
    out.append(piece, got);
    r.bytes += got;
  }
}

int PollFor(pollfd* fds, nfds_t count, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  int wait = milliseconds;
  for (;;) {
    int rc = ::poll(fds, count, wait);
    if (rc >= 0 || errno != EINTR) return rc;
    // Only the time left is waited after a signal, so repeated signals can't stretch the wait. A
    // negative timeout stays as it is and waits without limit.
    if (milliseconds >= 0) wait = RemainingMs(deadline);
  }
}

namespace {

WaitResult WaitFor(int fd, short events, int milliseconds) {
  pollfd p = {fd, events, 0};
  int rc = PollFor(&p, 1, milliseconds);
  // poll also counts a descriptor with an error or hang-up, so Ready means that the next call
  // won't block, not that it will succeed.
  if (rc > 0) return WaitResult::Ready;
  return rc == 0 ? WaitResult::TimedOut : WaitResult::Failed;
}

}  // namespace

WaitResult WaitReadable(int fd, int milliseconds) { return WaitFor(fd, POLLIN, milliseconds); }

WaitResult WaitWritable(int fd, int milliseconds) { return WaitFor(fd, POLLOUT, milliseconds); }

int PollWithSignals(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  // The mask is swapped in atomically for the wait alone. EINTR isn't retried here, so the caller
  // gets to act on the signal.
  return ::ppoll(fds, count, timeout, mask);
}

int Connect(int socket, const sockaddr* address, socklen_t length) {
  int error = 0;
  std::size_t unused = 0;
  if (TakeFault(FaultPoint::Connect, &error, &unused)) return error;
  if (::connect(socket, address, length) == 0) return 0;
  if (errno != EINTR) return errno;
  // An interrupted connect goes on in the background; calling connect again
  // would fail with EALREADY. Wait for it and read its outcome.
  if (WaitWritable(socket, -1) != WaitResult::Ready) return errno;
  socklen_t size = sizeof error;
  // Writability only says that the attempt ended; SO_ERROR holds how, with 0 for a connection
  // made.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

UniqueFd OpenFile(const char* path, int flags, mode_t mode) {
  int error = 0;
  std::size_t unused = 0;
  if (TakeFault(FaultPoint::Open, &error, &unused)) {
    errno = error;
    return UniqueFd();
  }
  for (;;) {
    // O_CLOEXEC is set in the open itself, so a program started by another thread at that moment
    // can't inherit the descriptor.
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
  }
}

int SyncFile(int fd) {
  int error = 0;
  std::size_t unused = 0;
  if (TakeFault(FaultPoint::Fsync, &error, &unused)) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace platform
