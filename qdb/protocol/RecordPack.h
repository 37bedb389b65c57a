// RecordPack.h: fetched records packed into one byte string, the form in
// which a batch of records travels (the answer to FETCH_MANY). A batch is
// mostly text; as one string it is parsed once, and each text is copied
// once into its record, with no message per field on either end.
//
// Layout: a varint count of records; per record its id, its update number
// (as a two's-complement uint64), accession and date added, a varint count
// of fields, and per field its short name, long name and text. Numbers are
// base-128 varints (low group first, at most 10 bytes); a text is a varint
// length followed by its bytes.
// Invariants:
//  (1) UnpackRecords(PackRecords(v)) gives v back exactly (texts are bytes);
//  (2) UnpackRecords reads nothing beyond `bytes`, and what it allocates
//      grows with the length of `bytes`, whatever counts they claim;
//  (3) a packed string that is cut short, has bytes left over, or claims
//      more than it holds is refused whole (kCorrupt; *out is then empty).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/RecordText.h"
#include "qdb/engine/Status.h"

namespace qdb::wire {

void PackRecords(const std::vector<RecordText>& records, std::string* out);
Status UnpackRecords(std::string_view bytes, std::vector<RecordText>* out);

}  // namespace qdb::wire
