// Fuzzes the reading of session frames as the daemon does it: bytes arriving
// in reads of any size on a connection that speaks nothing but frames.
//
// Input: two bytes that choose the read size and the marker, two that place
// a marker text inside the page, then the page itself. The response frame of
// that page is fed to the rule read by read: it must never be whole, nor be
// refused, before its last byte, must be whole exactly there, and must give
// the page back byte for byte, whatever markers the page holds where any
// read ends. The raw input is also read as a frame, which must never break
// the rule's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "weblib/MessageFraming.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Any bytes as received: a whole frame is no longer than what came, and a
// frame taken apart is what the rule said was whole.
void ReadRaw(std::string_view bytes, std::size_t cap) {
  const weblib::FrameResult r = weblib::CheckSessionFrame(bytes, cap);
  if (r.state == weblib::FrameState::Complete) Check(r.length <= bytes.size() && r.length <= cap);
  const weblib::SessionFrame f = weblib::ParseSessionFrame(bytes);
  if (f.kind != weblib::SessionFrameKind::None) {
    Check(weblib::CheckSessionFrame(bytes).length == bytes.size());
    Check(f.page.empty() || (f.page.data() >= bytes.data() &&
                             f.page.data() + f.page.size() <= bytes.data() + bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadRaw(std::string_view(reinterpret_cast<const char*>(data), size), weblib::kRegistrationCap);
  ReadRaw(std::string_view(reinterpret_cast<const char*>(data), size), 4096);
  if (size < 4) return 0;
  const std::size_t piece = data[0] == 0 ? 16384 : data[0];
  const bool last = (data[1] & 1) != 0;
  const char* kMarkers[] = {"QXMSGDONE", "QXMSGSHUTDOWN", "QXMSG", "\nQXMSGDONE"};
  std::string page(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::size_t at = (static_cast<std::size_t>(data[2]) << 8 | data[3]) % (page.size() + 1);
  page.insert(at, kMarkers[(data[1] >> 1) & 3]);
  const std::uint64_t user = size * 2654435761u;
  const std::string frame = weblib::ResponseHead(user, page.size()) + page +
                            std::string(last ? weblib::kShutdownMarker : weblib::kDoneMarker);
  for (std::size_t got = piece; got < frame.size(); got += piece) {
    Check(weblib::CheckSessionFrame(std::string_view(frame).substr(0, got)).state ==
          weblib::FrameState::NeedMore);
  }
  const std::string next = frame + "RESPONSE";  // the next frame begun behind it
  for (std::string_view whole : {std::string_view(frame), std::string_view(next)}) {
    const weblib::FrameResult r = weblib::CheckSessionFrame(whole);
    Check(r.state == weblib::FrameState::Complete && r.length == frame.size());
    Check(weblib::CheckMessage(whole).length == frame.size());
  }
  const weblib::SessionFrame f = weblib::ParseSessionFrame(frame);
  Check(f.kind == weblib::SessionFrameKind::Response && f.userNumber == user &&
        f.shutdown == last && f.page == page);
  return 0;
}
