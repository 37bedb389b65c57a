// Any bytes from a browser get a verdict without a crash, and a complete
// request never claims more bytes than arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/BrowserRequestRule.h"
#include "daemon/DaemonLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nimbald::RequestCheck check = nimbald::CheckBrowserRequest(text, 51200);
  if (check.state == nimbald::RequestState::Complete && check.length > text.size()) std::abort();
  nimbald::ParseRequestLine(text);
  nimbald::RedactPasswords(text.substr(0, 4096));
  nimbald::PageMayBeLogged(text);
  return 0;
}
