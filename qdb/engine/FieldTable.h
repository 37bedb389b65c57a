// FieldTable.h: the fields of a database and the field sets over them.
// Invariants:
//  (1) short names are unique without regard to case.
//  (2) a field set (type 1) has members and no index column of its own.
//  (3) column is empty exactly when the field is not indexed (index type 0)
//      or is a field set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

// Bits of Field::flags. Bit 0 makes a field part of the "all fields" group.
enum FieldFlag : std::uint32_t {
  kFlagAll = 1u << 0,
  kFlagSearchable = 1u << 1,
  kFlagShowable = 1u << 2,
  kFlagPrintable = 1u << 3,
  kFlagDownloadable = 1u << 4,
  kFlagSortable = 1u << 5,
  kFlagHidden = 1u << 6,
  kFlagFocus = 1u << 7,
  kFlagRange = 1u << 8,  // numeric values, searchable with < > = and ranges
  kFlagLink = 1u << 9,   // each value is a hotlink to a search for it
  kFlagFullText = 1u << 10,
  kFlagWide = 1u << 11,       // wide table: shown preformatted
  kFlagPreformat = 1u << 12,  // line layout kept; shown with three-blank indent
  kFlagUniversal = 1u << 13,
  kFlagDotIndexed = 1u << 14,
  kFlagDisplayIndex = 1u << 15,  // offered for index browsing
  kFlagSgml = 1u << 16,          // holds SGML documents
  kFlagFacet = 1u << 17,         // result sets are counted by its values
};

// Index types: 0 none, 1 words, 2 words in a separate index, 3 whole
// headings (browsed as such) and their words.
constexpr int kIndexNone = 0;
constexpr int kIndexWords = 1;
constexpr int kIndexSeparate = 2;
constexpr int kIndexHeadings = 3;

struct Field {
  std::string short_name;
  std::string long_name;
  int type = 0;  // 0 plain field, 1 field set
  int index_type = kIndexWords;
  std::uint32_t flags = 0;
  std::vector<std::string> members;  // field sets only, short names
  int display_level = 0;
  std::string column;  // full-text index column

  bool Has(FieldFlag f) const { return (flags & f) != 0; }
  bool IsSet() const { return type == 1; }
};

class FieldTable {
 public:
  FieldTable() = default;
  explicit FieldTable(std::vector<Field> fields) : fields_(std::move(fields)) {}

  const std::vector<Field>& all() const { return fields_; }
  // Null when no field has that short name (case-blind).
  const Field* Find(std::string_view short_name) const;
  // The plain fields named by a comma list of short names and field sets
  // (sets expand to their members, recursively, at most 8 deep), in the
  // order named, without repeats. "*A" names every field flagged kFlagAll;
  // an empty list names every plain field. Unknown names are skipped and
  // reported in `unknown` when given.
  std::vector<const Field*> Expand(std::string_view list,
                                   std::vector<std::string>* unknown = nullptr) const;

 private:
  void ExpandOne(std::string_view name, int depth, std::vector<const Field*>& out,
                 std::vector<std::string>* unknown) const;
  std::vector<Field> fields_;
};

// Splits at commas, trims blanks, drops empty pieces.
std::vector<std::string> SplitList(std::string_view list, char separator = ',');

}  // namespace qdb
