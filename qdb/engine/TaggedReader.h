// TaggedReader.h: the plain tagged text format for records.
//
//   AN: 1001            one "TAG: value" line per field value
//   TI: A title
//   AU: Smith, John
//   AB: First line      a line that begins with a blank continues the
//     second line       value above (joined by LF, the blank removed)
//   FT@: doc1.sgml      "@" reads the value from a file beside the input
//                       (only when the source has a base directory)
//                       a blank line ends a record; "#" lines are comments
// The field "AN" also gives the record's accession number.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qdb/engine/InputFile.h"
#include "qdb/engine/Loader.h"

namespace qdb {

// Reads one record at a time, so memory is bounded by the record cap: a
// record of more than `max_record_bytes` bytes, counted from the end of the
// one before (blank and comment lines before it too), is an error. "@"
// files are read whole, at most 16 MB each.
class TaggedSource : public RecordSource {
 public:
  // `base_dir` empty forbids "@" values (used where input is untrusted).
  TaggedSource(std::unique_ptr<InputStream> input, std::string name, std::string base_dir,
               std::size_t max_record_bytes = kDefaultRecordBytes);
  TaggedSource(std::string text, std::string name, std::string base_dir = "");
  Status Next(InputRecord* record, bool* end) override;
  std::string Where() const override;
  // Passes over the rest of a record whose line was damaged (up to its
  // blank line); false after a failure of the input itself (a read error,
  // a record past the cap).
  bool SkipDamaged() override;

 private:
  // The next line without its line end, valid until the next call; *got is
  // false at the end of the input. `in_record` says which record a failure
  // belongs to.
  Status NextLine(std::string_view* line, bool* got, bool in_record);
  Status ReadValueFile(const std::string& file, std::string* value) const;
  std::string At(std::size_t record, std::size_t line) const;

  std::unique_ptr<InputStream> input_;
  std::string name_;
  std::string base_dir_;
  std::size_t max_record_;
  std::size_t pending_ = 0;         // bytes of the line given last, consumed by the next call
  std::uint64_t record_begin_ = 0;  // input offset just after the record before
  std::size_t line_ = 0;
  std::size_t record_line_ = 0;
  std::size_t number_ = 0;
  bool in_damaged_record_ = false;  // the last Next failed on a line of a record
};

}  // namespace qdb
