// TaggedReader.cc: the tagged text record reader.
#include "qdb/engine/TaggedReader.h"

#include <cctype>

namespace qdb {
namespace {

// Turns a stream of text lines into records, one for each call of Next. Next pulls lines through
// NextLine, which hands out views into the input's window and consumes a line only on the
// following call, so a line must be used or copied before then. record_begin_ is where the size
// cap starts to count and moves on after each finished or skipped record. After a bad line Next
// fails and sets in_damaged_record_; SkipDamaged then moves to the next record so that reading can
// go on.
constexpr std::size_t kMaxValue = 1u << 24;

bool ValidTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 16) return false;
  for (char c : tag) {
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

TaggedSource::TaggedSource(std::unique_ptr<InputStream> input, std::string name,
                           std::string base_dir, std::size_t max_record_bytes)
    : input_(std::move(input)),
      name_(std::move(name)),
      base_dir_(std::move(base_dir)),
      max_record_(max_record_bytes) {}

TaggedSource::TaggedSource(std::string text, std::string name, std::string base_dir)
    : TaggedSource(InputStream::FromString(std::move(text)), std::move(name), std::move(base_dir)) {
}

std::string TaggedSource::At(std::size_t record, std::size_t line) const {
  return name_ + " record " + std::to_string(record) + " (line " + std::to_string(line) + ")";
}

std::string TaggedSource::Where() const { return At(number_, record_line_); }

Status TaggedSource::NextLine(std::string_view* line, bool* got, bool in_record) {
  *got = false;
  input_->Consume(pending_);
  pending_ = 0;
  auto fail = [&](const std::string& why) {
    // number_ goes up only at a record's first line, so a failure between records belongs to the
    // next one: after record 2 it names record 3. line_ counts lines already given, hence the + 1.
    return Status::Invalid(At(number_ + (in_record ? 0 : 1), line_ + 1) + ": " + why);
  };
  std::size_t scanned = 0;
  std::size_t end = std::string_view::npos;
  while (true) {
    std::string_view w = input_->window();
    end = w.find('\n', scanned);
    if (end != std::string_view::npos) break;
    // Bytes already searched are not searched again after the window grows.
    scanned = w.size();
    // Checking before each Fill stops a line without an end from being read in whole.
    if (input_->offset() + scanned - record_begin_ > max_record_) {
      return fail("the record is longer than " + std::to_string(max_record_) + " bytes");
    }
    Status s = input_->Fill(scanned + 65536);
    if (!s.ok()) return fail(s.message());
    if (input_->window().size() == scanned) break;  // the end of the input
  }
  std::string_view w = input_->window();
  if (w.empty()) return Status::Ok();
  std::size_t length = end == std::string_view::npos ? w.size() : end;
  // A line end found in the window may still lie past the cap, which the check in the loop does
  // not see.
  if (input_->offset() + length - record_begin_ > max_record_) {
    return fail("the record is longer than " + std::to_string(max_record_) + " bytes");
  }
  std::string_view l = w.substr(0, length);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  // pending_ counts the line end too: for "ab\r\n" the line has 2 bytes and pending_ is 4. A last
  // line without LF takes the whole window.
  pending_ = end == std::string_view::npos ? w.size() : end + 1;
  ++line_;
  *line = l;
  *got = true;
  return Status::Ok();
}

Status TaggedSource::ReadValueFile(const std::string& file, std::string* value) const {
  if (base_dir_.empty()) return Status::Invalid("file values are not allowed here");
  // Absolute paths and names with ".." anywhere are refused, even one such as "a..b".
  if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos) {
    return Status::Invalid("file value \"" + file + "\" must name a file beside the input");
  }
  Status s = ReadInputFile(base_dir_ + "/" + file, value, kMaxValue);
  if (!s.ok()) return Status::Invalid(s.message());
  return Status::Ok();
}

Status TaggedSource::Next(InputRecord* record, bool* end) {
  *record = InputRecord();
  *end = false;
  in_damaged_record_ = false;
  std::string_view line;
  bool any = false;
  std::size_t lines_in_record = 0;
  while (true) {
    bool got = false;
    // A failure here leaves in_damaged_record_ false, so SkipDamaged will refuse to go on.
    NM_RETURN_IF_ERROR(NextLine(&line, &got, any));
    if (!got) break;
    bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (blank) {
      if (any) break;
      continue;
    }
    // Only lines before a record's first line are skipped as comments; inside a record "#" gets no
    // special treatment.
    if (!any && line[0] == '#') continue;
    if (!any) {
      any = true;
      ++number_;
      record_line_ = line_;
    }
    if (++lines_in_record > 100000) return Status::Invalid(Where() + ": more than 100000 lines");
    auto fail = [&](const std::string& why) {
      in_damaged_record_ = true;  // its other lines are still to come
      return Status::Invalid(name_ + " record " + std::to_string(number_) + " (line " +
                             std::to_string(line_) + "): " + why);
    };
    if (line[0] == ' ' || line[0] == '\t') {
      if (record->fields.empty()) return fail("continuation line before any field");
      std::string& v = record->fields.back().value;
      // The LF added replaces the blank removed, so this sum is exactly the new length.
      if (v.size() + line.size() > kMaxValue) return fail("value longer than 16 MB");
      v.push_back('\n');
      v.append(line.substr(1));
      continue;
    }
    // The first colon splits the line, so "TI: A: B" gives tag "TI" and value "A: B".
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("expected \"TAG: value\"");
    std::string_view tag = line.substr(0, colon);
    bool from_file = !tag.empty() && tag.back() == '@';
    if (from_file) tag.remove_suffix(1);
    if (!ValidTag(tag)) return fail("bad tag \"" + std::string(tag.substr(0, 20)) + "\"");
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    StoredField f{std::string(tag), std::string(value)};
    if (from_file) {
      Status s = ReadValueFile(std::string(value), &f.value);
      if (!s.ok()) return fail(s.message());
    }
    // The first AN value that is not empty after trimming becomes the accession. Trailing spaces
    // are dropped there only; the stored field keeps them.
    if (f.name == "AN" && record->accession.empty()) {
      std::string_view a = value;
      while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
      record->accession = std::string(a);
    }
    record->fields.push_back(std::move(f));
  }
  // A last record that ends without a blank line is returned with *end false; the call after it
  // reports the end.
  if (!any) *end = true;
  // The line given last is not consumed yet, so its bytes are added to the offset to keep them out
  // of the next record's size.
  record_begin_ = input_->offset() + pending_;
  return Status::Ok();
}

bool TaggedSource::SkipDamaged() {
  if (!in_damaged_record_) return false;
  in_damaged_record_ = false;
  // The damaged record's other lines run to the next blank line.
  for (;;) {
    std::string_view line;
    bool got = false;
    // The skipped lines still count towards the damaged record's cap, since record_begin_ has not
    // moved yet. The end of the input closes the record as a blank line does.
    if (!NextLine(&line, &got, true).ok()) return false;
    if (!got || line.find_first_not_of(" \t") == std::string_view::npos) break;
  }
  record_begin_ = input_->offset() + pending_;
  return true;
}

}  // namespace qdb
