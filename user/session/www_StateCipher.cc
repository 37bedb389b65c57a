/*
 * Turns a text into a marked hex string and back, with one secret key per object. Seal and Open
 * both go through LoadKey, which does its file work on the first call that needs the key and
 * remembers the outcome, good or bad, for the object's life. Open undoes Seal's steps in reverse:
 * marker, hex, nonce, then authenticated decryption.
 */
#include "user/session/www_StateCipher.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Io.h"

namespace {

// Takes both letter cases, though Seal writes only lower case; -1 marks any other character.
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
  // A failure is final for this object: later calls return here without touching the file or
  // printing again.
  if (failed_) return false;
  if (sodium_init() < 0 || key_file_.empty()) {
    failed_ = true;
    std::fprintf(stderr, "nimbal_user: no state key file configured\n");
    return false;
  }
  platform::UniqueFd fd = platform::OpenFile(key_file_.c_str(), O_RDONLY | O_NOFOLLOW);
  if (!fd && errno == ENOENT) {
    // First use: make the key. O_EXCL makes a second process that races us
    // here fall back to reading the key the first one wrote.
    platform::UniqueFd out =
        platform::OpenFile(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out) {
      randombytes_buf(key_.data(), key_.size());
      // The key counts as loaded only once it is written, synced and closed, so nothing is sealed
      // under a key that may not have reached the disk.
      bool ok = platform::WriteAll(out.get(), key_.data(), key_.size()).ok() &&
                platform::SyncFile(out.get()) == 0 && out.Close() == 0;
      if (ok) {
        loaded_ = true;
        return true;
      }
      ::unlink(key_file_.c_str());
    }
    fd = platform::OpenFile(key_file_.c_str(), O_RDONLY | O_NOFOLLOW);
  }
  if (fd) {
    platform::IoResult r = platform::ReadAll(fd.get(), key_.data(), key_.size());
    // A file with fewer than 32 bytes is refused rather than used as a partly zero key.
    if (r.ok() && r.bytes == key_.size()) {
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
  // A fresh nonce for each call, since secretbox must not reuse one under the same key; it is
  // stored in front because Open needs it.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key_.data());
  std::string out(kMarker);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char b : box) {
    // High half first: the byte 175 becomes "af", as 175 >> 4 is 10 and 175 & 15 is 15.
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
  // The nonce takes 24 bytes and the tag 16, so under 40 the size subtraction below would wrap
  // around. Exactly 40 is valid and holds an empty text.
  if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
  if (!LoadKey()) return false;
  std::vector<unsigned char> plain(box.size() - crypto_secretbox_NONCEBYTES -
                                   crypto_secretbox_MACBYTES);
  // The tag is checked here, so a changed byte or another key fails before `clear` is assigned.
  if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                 box.size() - crypto_secretbox_NONCEBYTES, box.data(),
                                 key_.data()) != 0) {
    return false;
  }
  clear.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
  return true;
}
