// RecordText.h: record texts with the escape codes the gateway converts.
//
// Escape codes written (ESC is byte 27):
//   ESC H ... ESC h            a searched word (markup bit kMarkupHighlight)
//   ESC E ... ESC e            a field heading (kMarkupHeadings, whole-record text)
//   ESC 240 ESC L body ESC l ESC 255
//                              a hotlink around a value of a link field
//                              (kMarkupHotlinks); body: QX URL parts
//                              P(prompt) I(database) F(search)
//   three leading blanks       each line of a preformatted field, when the
//                              database item "!11" is not 0 (kMarkupLayout)
// Markup level 0 gives the stored text unchanged. 484 (display) has every
// bit below; 4 (print) only highlighting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Search.h"
#include "qdb/engine/Status.h"

namespace qdb {

constexpr unsigned kMarkupHighlight = 4;
constexpr unsigned kMarkupHotlinks = 32;
constexpr unsigned kMarkupHeadings = 64;
constexpr unsigned kMarkupLayout = 128;
constexpr unsigned kMarkupDisplay = 484;
constexpr unsigned kMarkupPrint = 4;

struct FetchOptions {
  // Comma list of short names and field sets; "HITS" (or "*H") adds the
  // fields holding a highlighted word; empty means every field not hidden.
  std::string field_list;
  unsigned markup = 0;
  std::vector<HighlightTerm> highlights;
};

struct RecordFieldText {
  std::string short_name;
  std::string long_name;
  std::string text;  // repeated values joined by LF
};

struct RecordText {
  RecordId id = 0;
  std::string accession;
  std::int64_t update_number = 0;
  std::string date_added;
  std::vector<RecordFieldText> fields;  // in field-list order
};

// Reads record `id` with the fields and markup of `options`.
Status FetchRecord(Database& db, RecordId id, const FetchOptions& options, RecordText* out);

// One value as it appears in a record text.
std::string FormatValue(const Database& db, const Field& field, std::string_view value,
                        unsigned markup, const std::vector<HighlightTerm>& highlights);

// The whole record as one text: for each field a heading line and its text.
std::string WholeRecordText(const RecordText& record, unsigned markup);

// The hotlink text of a link-field value (the part between ESC L and ESC l).
std::string HotlinkBody(const Database& db, const Field& field, std::string_view value);

}  // namespace qdb
