// www_StateCipher.h: protects the password value kept in the state files.
//
// A value is sealed with libsodium's secretbox (XSalsa20-Poly1305) under a
// 32-byte key kept in a key file of the installation. The key file is read
// on first use; when it does not exist it is created exclusively, mode 0600,
// with random bytes. A sealed value is "nmx1-" followed by the lower-case hex
// of nonce and ciphertext, which the query-text encoding leaves untouched.
// Invariants:
//  (1) Seal never returns the clear text: without a key it returns "".
//  (2) Open returns false for any text that was not sealed under this key,
//      and then leaves `clear` empty.
#ifndef USER_SESSION_WWW_STATECIPHER_H
#define USER_SESSION_WWW_STATECIPHER_H

#include <array>
#include <string>
#include <string_view>

class www_StateCipher {
 public:
  static constexpr std::string_view kMarker = "nmx1-";

  // `keyFile`: the path of the key file (created on first use when missing).
  explicit www_StateCipher(std::string keyFile);

  // The sealed form of `clear`; "" when no key can be read or made (the
  // reason has gone to stderr once).
  std::string Seal(std::string_view clear);
  // True with the clear text when `sealed` opens under the key.
  bool Open(std::string_view sealed, std::string& clear);
  static bool LooksSealed(std::string_view text) {
    return text.substr(0, kMarker.size()) == kMarker;
  }
  const std::string& KeyFile() const { return key_file_; }

 private:
  bool LoadKey();

  std::string key_file_;
  std::array<unsigned char, 32> key_{};
  bool loaded_ = false;
  bool failed_ = false;
};

#endif  // USER_SESSION_WWW_STATECIPHER_H
