// UniqueFd.cc: closing, the one place a held descriptor is released.
#include "platform/UniqueFd.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Assert.h"

namespace platform {

void UniqueFd::reset(int fd) noexcept {
  // EBADF means someone else closed what this owner holds: the number may
  // already name another file, so it is a fault to find, not to ignore.
  if (fd_ >= 0 && fd_ != fd && ::close(fd_) != 0) NM_NEVER(errno == EBADF);
  fd_ = fd;
}

int UniqueFd::Close() noexcept {
  if (fd_ < 0) return 0;
  // No retry on EINTR: the number is already free and may belong to a
  // descriptor another thread just opened.
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc == 0) return 0;
  int error = errno;
  NM_NEVER(error == EBADF);
  return error;
}

}  // namespace platform
