// record_pack_test.cc: batches of records packed into one string and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdb/protocol/RecordPack.h"

namespace qdb::wire {
namespace {

// Cases set only the id, update number and fields; the accession follows from the id, so Record(7,
// ...) carries "AN7", and the date is the same in each record.
RecordText Record(RecordId id, std::int64_t update, std::vector<RecordFieldText> fields) {
  RecordText r;
  r.id = id;
  r.update_number = update;
  r.accession = "AN" + std::to_string(id);
  r.date_added = "2026-12-18";
  r.fields = std::move(fields);
  return r;
}

// The size checks are ASSERTs because the loops index b by a's sizes. An ASSERT that fails here
// ends only this helper, not the test that called it.
void ExpectSame(const std::vector<RecordText>& a, const std::vector<RecordText>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].update_number, b[i].update_number);
    EXPECT_EQ(a[i].accession, b[i].accession);
    EXPECT_EQ(a[i].date_added, b[i].date_added);
    ASSERT_EQ(a[i].fields.size(), b[i].fields.size());
    for (std::size_t k = 0; k < a[i].fields.size(); ++k) {
      EXPECT_EQ(a[i].fields[k].short_name, b[i].fields[k].short_name);
      EXPECT_EQ(a[i].fields[k].long_name, b[i].fields[k].long_name);
      EXPECT_EQ(a[i].fields[k].text, b[i].fields[k].text);
    }
  }
}

TEST(RecordPack, BatchesComeBackExactly) {
  // The length is given because the text holds a zero byte, where a plain C string would end.
  const std::string binary("\x1b\xf0\x1bL\0P(x)\x1bl\x1b\xff\n\x80", 15);
  const std::string long_text(70000, 'w');  // lengths of three varint bytes
  // The last case takes the extremes: the largest 32-bit id, a negative update number and the
  // largest 64-bit one.
  const std::vector<std::vector<RecordText>> kCases = {
      {},
      {Record(1, 0, {})},
      {Record(7, 3, {{"TI", "Title", "Aida"}, {"AU", "Author", binary}, {"", "", ""}})},
      {Record(4294967295u, -1, {{"AB", "Abstract", long_text}}),
       Record(2, INT64_MAX, {{"TI", "Title", ""}})},
  };
  for (const auto& records : kCases) {
    std::string packed;
    PackRecords(records, &packed);
    std::vector<RecordText> back;
    ASSERT_TRUE(UnpackRecords(packed, &back).ok()) << records.size();
    ExpectSame(records, back);
  }
}

TEST(RecordPack, DamagedBatchesAreRefusedWhole) {
  std::string packed;
  PackRecords({Record(1, 1, {{"TI", "Title", "Aida"}}), Record(2, 1, {{"AU", "Author", "Verdi"}})},
              &packed);
  std::vector<RecordText> out;
  // Every cut, and a byte too many.
  for (std::size_t n = 0; n < packed.size(); ++n) {
    // Length 0 is refused as well, so an empty string is not an empty batch; the batch of no
    // records still packs to at least one byte.
    EXPECT_EQ(StatusCode::kCorrupt, UnpackRecords(packed.substr(0, n), &out).code()) << n;
    // A cut inside the second record must not leave the complete first one in `out`.
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(UnpackRecords(packed + "x", &out).ok());
  // Lengths are explicit since some claims hold zero bytes. Varints carry seven bits a byte,
  // lowest first: 80 80 80 80 10 is 16 << 28, or 4294967296, one more than a 32-bit id can hold.
  const std::string kClaims[] = {
      std::string("\xff\xff\xff\xff\x0f", 5),                  // four thousand million records
      std::string("\x01\x01\x00\x00\x00\xff\xff\xff\x7f", 9),  // a record of many fields
      std::string("\x01\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",
                  13),                                                      // a text past the end
      std::string("\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 12),  // a varint of 11 bytes
      std::string("\x01\x80\x80\x80\x80\x10\x00\x00\x00\x00", 10),          // an id beyond 32 bits
  };
  for (const std::string& bad : kClaims) {
    EXPECT_EQ(StatusCode::kCorrupt, UnpackRecords(bad, &out).code());
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace qdb::wire
