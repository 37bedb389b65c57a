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

#include <string>
#include <string_view>

#include "qdb/engine/Loader.h"

namespace qdb {

class TaggedSource : public RecordSource {
 public:
  // `base_dir` empty forbids "@" values (used where input is untrusted).
  TaggedSource(std::string text, std::string name, std::string base_dir = "");
  Status Next(InputRecord* record, bool* end) override;
  std::string Where() const override;

 private:
  bool NextLine(std::string_view* line);
  Status ReadValueFile(const std::string& file, std::string* value) const;

  std::string text_;
  std::string name_;
  std::string base_dir_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  std::size_t record_line_ = 0;
  std::size_t number_ = 0;
};

}  // namespace qdb
