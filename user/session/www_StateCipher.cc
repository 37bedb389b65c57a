#include "user/session/www_StateCipher.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ReadExactly(int fd, unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const unsigned char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

www_StateCipher::www_StateCipher(std::string keyFile) : key_file_(std::move(keyFile)) {}

bool www_StateCipher::LoadKey() {
  if (loaded_) return true;
  if (failed_) return false;
  if (sodium_init() < 0 || key_file_.empty()) {
    failed_ = true;
    std::fprintf(stderr, "nimbal_user: no state key file configured\n");
    return false;
  }
  int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // First use: make the key. O_EXCL makes a second process that races us
    // here fall back to reading the key the first one wrote.
    int wfd = ::open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (wfd >= 0) {
      randombytes_buf(key_.data(), key_.size());
      bool ok = WriteExactly(wfd, key_.data(), key_.size()) && ::fsync(wfd) == 0;
      ::close(wfd);
      if (ok) {
        loaded_ = true;
        return true;
      }
      ::unlink(key_file_.c_str());
    }
    fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd >= 0) {
    bool ok = ReadExactly(fd, key_.data(), key_.size());
    ::close(fd);
    if (ok) {
      loaded_ = true;
      return true;
    }
  }
  failed_ = true;
  std::fprintf(stderr, "nimbal_user: cannot use state key file %s (%d: %s)\n", key_file_.c_str(),
               errno, std::strerror(errno));
  return false;
}

std::string www_StateCipher::Seal(std::string_view clear) {
  if (!LoadKey()) return std::string();
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 clear.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key_.data());
  std::string out(kMarker);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : box) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool www_StateCipher::Open(std::string_view sealed, std::string& clear) {
  clear.clear();
  if (!LooksSealed(sealed)) return false;
  std::string_view hex = sealed.substr(kMarker.size());
  if (hex.size() % 2 != 0) return false;
  std::vector<unsigned char> box(hex.size() / 2);
  for (size_t i = 0; i < box.size(); ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    box[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
  if (!LoadKey()) return false;
  std::vector<unsigned char> plain(box.size() - crypto_secretbox_NONCEBYTES -
                                   crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                 box.size() - crypto_secretbox_NONCEBYTES, box.data(),
                                 key_.data()) != 0) {
    return false;
  }
  clear.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
  return true;
}
