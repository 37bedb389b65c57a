// MailAddress.cc: the single-address rule.
#include "platform/MailAddress.h"

#include <cstring>

namespace platform {

// Scans the address once, remembering where its "@" stands and refusing at the first bad byte, so
// "a@b" passes (at is 1, and 2 < 3) while "a@" fails (2 < 2 is false).
bool IsSingleMailAddress(std::string_view address) {
  if (address.empty() || address.front() == '-') return false;
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i < address.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::strchr(",;\"'<>()\\`[]:", c) != nullptr) return false;
    if (c == '@') {
      if (at != std::string_view::npos) return false;
      at = i;
    }
  }
  return at != std::string_view::npos && at > 0 && at + 1 < address.size();
}

}  // namespace platform
