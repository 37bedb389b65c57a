// TaggedReader.cc: the tagged text record reader.
#include "qdb/engine/TaggedReader.h"

#include <cctype>

#include "qdb/engine/MarcReader.h"

namespace qdb {
namespace {

constexpr std::size_t kMaxValue = 1u << 24;

bool ValidTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 16) return false;
  for (char c : tag) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

TaggedSource::TaggedSource(std::string text, std::string name, std::string base_dir)
    : text_(std::move(text)), name_(std::move(name)), base_dir_(std::move(base_dir)) {}

std::string TaggedSource::Where() const {
  return name_ + " record " + std::to_string(number_) + " (line " + std::to_string(record_line_) +
         ")";
}

bool TaggedSource::NextLine(std::string_view* line) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  std::string_view l(text_.data() + pos_, end - pos_);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  pos_ = end + 1;
  ++line_;
  *line = l;
  return true;
}

Status TaggedSource::ReadValueFile(const std::string& file, std::string* value) const {
  if (base_dir_.empty()) return Status::Invalid("file values are not allowed here");
  if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos) {
    return Status::Invalid("file value \"" + file + "\" must name a file beside the input");
  }
  Status s = ReadInputFile(base_dir_ + "/" + file, value);
  if (!s.ok()) return Status::Invalid(s.message());
  return Status::Ok();
}

Status TaggedSource::Next(InputRecord* record, bool* end) {
  *record = InputRecord();
  *end = false;
  std::string_view line;
  bool any = false;
  std::size_t lines_in_record = 0;
  while (NextLine(&line)) {
    bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (blank) {
      if (any) break;
      continue;
    }
    if (!any && line[0] == '#') continue;
    if (!any) {
      any = true;
      ++number_;
      record_line_ = line_;
    }
    if (++lines_in_record > 100000) return Status::Invalid(Where() + ": more than 100000 lines");
    auto fail = [&](const std::string& why) {
      return Status::Invalid(name_ + " record " + std::to_string(number_) + " (line " +
                             std::to_string(line_) + "): " + why);
    };
    if (line[0] == ' ' || line[0] == '\t') {
      if (record->fields.empty()) return fail("continuation line before any field");
      std::string& v = record->fields.back().value;
      if (v.size() + line.size() > kMaxValue) return fail("value longer than 16 MB");
      v.push_back('\n');
      v.append(line.substr(1));
      continue;
    }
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
    if (f.name == "AN" && record->accession.empty()) {
      std::string_view a = value;
      while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
      record->accession = std::string(a);
    }
    record->fields.push_back(std::move(f));
  }
  if (!any) *end = true;
  return Status::Ok();
}

}  // namespace qdb
