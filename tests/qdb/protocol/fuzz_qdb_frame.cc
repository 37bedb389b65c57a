// fuzz_qdb_frame.cc: arbitrary bytes, fed in arbitrary pieces, through the
// frame decoder; every envelope it yields is encoded again. The same bytes,
// and any packed batch of records an envelope carries, go through the
// record unpacker; what it accepts must pack and unpack again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/protocol/Frame.h"
#include "qdb/protocol/RecordPack.h"

namespace {

void Unpack(std::string_view bytes) {
  std::vector<qdb::RecordText> records;
  if (!qdb::wire::UnpackRecords(bytes, &records).ok()) return;
  std::string again;
  qdb::wire::PackRecords(records, &again);
  std::vector<qdb::RecordText> back;
  if (!qdb::wire::UnpackRecords(again, &back).ok() || back.size() != records.size())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Unpack(std::string_view(reinterpret_cast<const char*>(data), size));
  qdb::wire::FrameDecoder decoder;
  if (size > 0 && data[0] % 2 == 1) decoder.set_limit(1u + data[0] * 257u);
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = 1 + data[at] % 64;
    if (piece > size - at) piece = size - at;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data) + at, piece));
    at += piece;
    if (decoder.capacity() > 2 * at + 64) __builtin_trap();
    qdb::wire::Envelope e;
    while (decoder.Next(&e) == qdb::wire::FrameDecoder::Result::kFrame) {
      std::string again = qdb::wire::EncodeFrame(e);
      (void)again;
      if (e.has_call_reply()) Unpack(e.call_reply().packed_batch());
      e.Clear();
    }
    if (decoder.failed()) break;
  }
  return 0;
}
