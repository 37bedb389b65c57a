// Io.h: the read, write, send and wait loops of every layer.
// One rule for all of them: EINTR restarts the call (a wait restarts with the
// time that is left), a short count goes on from where it stopped, and any
// other failure ends the loop with its errno. None of them closes the
// descriptor it is given. Every call here passes the fault seam
// (FaultInjection.h), so tests can make it fail.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

// What a loop moved, and why it stopped: error 0 means it did all it was
// asked (or, for reads, reached the end of the file first).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// Writes all `size` bytes. A non-blocking descriptor that fills up ends the
// loop with EAGAIN and the count written so far.
IoResult WriteAll(int fd, const void* data, std::size_t size);
// Writes all `size` bytes at `offset` (the file position is left alone).
IoResult PwriteAll(int fd, const void* data, std::size_t size, off_t offset);

// Sends all `size` bytes with MSG_NOSIGNAL added to `flags`, so a closed peer
// gives EPIPE rather than a signal. On a non-blocking socket that fills up it
// waits until it can send again, at most `wait_ms` each time (-1: no limit);
// a wait that runs out ends the loop with ETIMEDOUT.
IoResult SendAll(int socket, const void* data, std::size_t size, int flags = 0, int wait_ms = -1);

// Reads until `size` bytes have come or the file ends (then bytes < size and
// error 0).
IoResult ReadAll(int fd, void* data, std::size_t size);
// Appends to `out` until the file ends. More than `limit` bytes end the loop
// with EFBIG, and `out` keeps what came up to the limit.
IoResult ReadToEnd(int fd, std::string& out, std::size_t limit);

// One read(2) / recv(2): the count (0 at the end), or -1 with errno set
// (never EINTR).
ssize_t ReadSome(int fd, void* data, std::size_t size);
ssize_t RecvSome(int socket, void* data, std::size_t size, int flags = 0);
// One send(2) with MSG_NOSIGNAL added: the count, or -1 with errno set
// (never EINTR); for callers that keep their own deadline across waits.
ssize_t SendSome(int socket, const void* data, std::size_t size, int flags = 0);

enum class WaitResult { Ready, TimedOut, Failed };
// Waits until `fd` can be read (or has hung up, or has an error to report:
// the next read tells which), at most `milliseconds` (-1: no limit).
WaitResult WaitReadable(int fd, int milliseconds);
WaitResult WaitWritable(int fd, int milliseconds);
// poll(2) over `fds`; EINTR restarts with the time that is left. The count
// of ready entries, 0 when the time ran out, -1 with errno on failure.
int PollFor(pollfd* fds, nfds_t count, int milliseconds);

// ppoll(2): one wait over `fds` with `mask` as the signal mask while it
// waits, so that signals blocked elsewhere arrive only here. An interrupted
// wait is reported (-1, errno EINTR), not restarted: the caller has a
// signal to handle.
int PollWithSignals(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);

// connect(2), EINTR handled: 0 or the errno. A blocking socket interrupted
// mid-connect is waited for rather than reconnected.
int Connect(int socket, const sockaddr* address, socklen_t length);

// open(2) with O_CLOEXEC added; an empty owner with errno set on failure.
UniqueFd OpenFile(const char* path, int flags, mode_t mode = 0);
// fsync(2): 0 or the errno.
int SyncFile(int fd);

}  // namespace platform
