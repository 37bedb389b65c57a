// UniqueFd.h: the one owner of a file descriptor.
// A UniqueFd closes what it holds when it is destroyed or reset; moving it
// hands the descriptor on and leaves the source empty (-1). Nothing else in
// the tree closes a descriptor that a UniqueFd holds.
#pragma once

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives up ownership: the caller closes the descriptor returned.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes what is held (if anything) and takes `fd`.
  void reset(int fd = -1) noexcept;

  // Closes now: 0, or the errno of close(2). The descriptor is gone either
  // way (Linux frees the number even when close reports an error), so a
  // caller that must know whether buffered data reached the file checks this.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace platform
