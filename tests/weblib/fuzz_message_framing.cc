// Fuzzes the completeness rule and the session frame reader under caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "weblib/MessageFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the cap, so that caps smaller and larger than the
  // input are both explored.
  const std::size_t cap = static_cast<std::size_t>(data[0]) * 64 + 1;
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t limit : {cap, weblib::kBrowserRequestCap}) {
    weblib::FrameResult r = weblib::CheckMessage(message, limit);
    if (r.state == weblib::FrameState::Complete &&
        (r.length > message.size() || r.length > limit)) {
      std::abort();
    }
  }
  weblib::SessionFrame f = weblib::ParseSessionFrame(message);
  if (f.page.size() > message.size()) std::abort();
  return 0;
}
