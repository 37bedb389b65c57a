// fuzz_qdb_frame.cc: arbitrary bytes, fed in arbitrary pieces, through the
// frame decoder; every envelope it yields is encoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qdb/server/Frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qdb::wire::FrameDecoder decoder;
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = 1 + data[at] % 64;
    if (piece > size - at) piece = size - at;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data) + at, piece));
    at += piece;
    qdb::wire::Envelope e;
    while (decoder.Next(&e) == qdb::wire::FrameDecoder::Result::kFrame) {
      std::string again = qdb::wire::EncodeFrame(e);
      (void)again;
      e.Clear();
    }
    if (decoder.failed()) break;
  }
  return 0;
}
