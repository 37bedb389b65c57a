// RecordPack.cc: varints and length-prefixed texts.
#include "qdb/protocol/RecordPack.h"

#include <cstdint>

namespace qdb::wire {
namespace {

void PutNumber(std::uint64_t n, std::string* out) {
  while (n >= 0x80) {
    out->push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out->push_back(static_cast<char>(n));
}

void PutText(std::string_view text, std::string* out) {
  PutNumber(text.size(), out);
  out->append(text);
}

// Reads from the front of the bytes it was given; any fault sticks.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  std::uint64_t Number() {
    std::uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return Fail();
      auto byte = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return n;
    }
    return Fail();  // more than 10 bytes
  }
  void Text(std::string* out) {
    std::uint64_t n = Number();
    if (failed_ || n > rest_.size()) {
      Fail();
      return;
    }
    out->assign(rest_.data(), static_cast<std::size_t>(n));
    rest_.remove_prefix(static_cast<std::size_t>(n));
  }
  // A count of items that each take at least `least` bytes; a count the
  // remaining bytes cannot hold is a fault (and bounds what is reserved).
  std::size_t Count(std::size_t least) {
    std::uint64_t n = Number();
    if (failed_ || n > rest_.size() / least) return static_cast<std::size_t>(Fail());
    return static_cast<std::size_t>(n);
  }
  bool failed() const { return failed_; }
  bool done() const { return rest_.empty(); }

 private:
  std::uint64_t Fail() {
    failed_ = true;
    rest_ = {};
    return 0;
  }
  std::string_view rest_;
  bool failed_ = false;
};

// The fewest bytes a record and a field take when packed.
constexpr std::size_t kLeastRecord = 5, kLeastField = 3;

}  // namespace

void PackRecords(const std::vector<RecordText>& records, std::string* out) {
  std::size_t size = 8;
  for (const RecordText& r : records) {
    size += 32 + r.accession.size() + r.date_added.size();
    for (const RecordFieldText& f : r.fields)
      size += 12 + f.short_name.size() + f.long_name.size() + f.text.size();
  }
  out->clear();
  out->reserve(size);
  PutNumber(records.size(), out);
  for (const RecordText& r : records) {
    PutNumber(r.id, out);
    PutNumber(static_cast<std::uint64_t>(r.update_number), out);
    PutText(r.accession, out);
    PutText(r.date_added, out);
    PutNumber(r.fields.size(), out);
    for (const RecordFieldText& f : r.fields) {
      PutText(f.short_name, out);
      PutText(f.long_name, out);
      PutText(f.text, out);
    }
  }
}

Status UnpackRecords(std::string_view bytes, std::vector<RecordText>* out) {
  out->clear();
  Reader in(bytes);
  std::size_t records = in.Count(kLeastRecord);
  out->reserve(records);
  for (std::size_t i = 0; i < records && !in.failed(); ++i) {
    RecordText r;
    std::uint64_t id = in.Number();
    r.id = static_cast<RecordId>(id);
    if (r.id != id) break;  // not a record id
    r.update_number = static_cast<std::int64_t>(in.Number());
    in.Text(&r.accession);
    in.Text(&r.date_added);
    std::size_t fields = in.Count(kLeastField);
    r.fields.resize(fields);
    for (RecordFieldText& f : r.fields) {
      in.Text(&f.short_name);
      in.Text(&f.long_name);
      in.Text(&f.text);
    }
    out->push_back(std::move(r));
  }
  if (in.failed() || out->size() != records || !in.done()) {
    out->clear();
    return Status::Corrupt("a packed batch of records is damaged");
  }
  return Status::Ok();
}

}  // namespace qdb::wire
