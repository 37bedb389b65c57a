// record_caps_test.cc: the caps on the bytes of one record and of one file,
// in each record reader, counted as the readers document them.
#include <gtest/gtest.h>

#include "qdb/engine/TaggedReader.h"
#include "tests/qdb/engine/MarcFixture.h"

namespace qdb {
namespace {

// Feeds in-memory MARC and tagged input to the record readers, then checks how many records come
// out and the exact text of the stop. ReadAll puts the file cap on the input stream and the record
// cap on the reader, then loops until an error or the end. Both tests run a table of inputs
// through it: one holds a record to 1000 bytes with the file cap out of reach, the other holds the
// file to 600 bytes. Messages are compared whole, so a change to their wording, or to how records
// and lines are numbered, shows up here.
struct Outcome {
  std::uint64_t records = 0;  // read before the reader stopped
  std::string message;        // how it stopped; empty at the end of the input
};

// One reader is built, because the stream can be moved into a single owner. The loop must test the
// same flag as the construction, since the other pointer stays null.
Outcome ReadAll(bool marc, std::string data, std::size_t max_record, std::uint64_t max_file) {
  auto in = InputStream::FromString(std::move(data), max_file);
  std::unique_ptr<MarcReader> marc_reader;
  std::unique_ptr<TaggedSource> tagged;
  if (marc) {
    marc_reader = std::make_unique<MarcReader>(std::move(in), "x", max_record);
  } else {
    tagged = std::make_unique<TaggedSource>(std::move(in), "x", "", max_record);
  }
  Outcome out;
  for (;;) {
    bool end = false;
    MarcRecord m;
    InputRecord t;
    Status s = marc ? marc_reader->Next(&m, &end) : tagged->Next(&t, &end);
    if (!s.ok()) out.message = s.message();
    // An error or the end returns before the count goes up, so a failure while reading record 2
    // leaves records at 1.
    if (!s.ok() || end) return out;
    ++out.records;
  }
}

std::string Times(int n, const std::string& piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(RecordCaps, EachReaderRefusesARecordPastItsCap) {
  constexpr std::size_t kCap = 1000;
  const std::string iso = test::IsoBook("r", "Title");
  const std::string xml_long = test::XmlBook("r", std::string(700, 'a'));
  const std::string tagged_long = "AN: 1\nTI: " + std::string(900, 'a') + "\n\n";
  // Bytes before a record count towards it. The 980 spaces alone stay under 1000, so the second
  // case must fail on the record's length and not with the padding message; the comment between
  // two XML records is likewise charged to record 2.
  const struct {
    const char* what;
    bool marc;
    std::string data;
    std::uint64_t records;
    const char* message;
  } kCases[] = {
      {"ISO: zeros and no record", true, std::string(4000, '\0'), 0,
       "x record 1: more than 1000 bytes of padding before the record"},
      {"ISO: padding and record past the cap", true, iso + std::string(980, ' ') + iso, 1,
       "x record 2: the record is longer than 1000 bytes"},
      {"ISO: records up to the cap", true, Times(5, std::string(900, ' ') + iso), 5, ""},
      {"XML: one long subfield", true,
       test::XmlCollection(test::XmlBook("r", std::string(3000, 'a'))), 0,
       "x record 1 (line 2): the record is longer than 1000 bytes"},
      {"XML: text without an end", true, "<collection><record><leader>" + std::string(3000, 'a'), 0,
       "x record 1 (line 1): the record is longer than 1000 bytes"},
      {"XML: a comment between records", true,
       test::XmlCollection(xml_long + "<!--" + std::string(3000, 'c') + "-->" + xml_long), 1,
       "x record 2 (line 2): the record is longer than 1000 bytes"},
      {"XML: records up to the cap", true, test::XmlCollection(Times(5, xml_long)), 5, ""},
      {"tagged: a line without end", false, std::string(3000, 'a'), 0,
       "x record 1 (line 1): the record is longer than 1000 bytes"},
      // 6 bytes, then 8 a line: line 126 passes 1000.
      {"tagged: a record of many lines", false, "AN: 1\n" + Times(300, "TI: abc\n"), 0,
       "x record 1 (line 126): the record is longer than 1000 bytes"},
      // 10 bytes a line: line 101 passes 1000.
      {"tagged: comments before the record", false, Times(200, "# comment\n") + "AN: 1\n", 0,
       "x record 1 (line 101): the record is longer than 1000 bytes"},
      {"tagged: records up to the cap", false, Times(5, tagged_long), 5, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The largest 64-bit value keeps the file cap out of reach, so the record cap is what stops
    // the reader.
    Outcome out = ReadAll(c.marc, c.data, kCap, UINT64_MAX);
    EXPECT_EQ(c.records, out.records);
    EXPECT_EQ(c.message, out.message);
  }
}

TEST(RecordCaps, EachReaderGivesTheRecordsBeforeTheFileCap) {
  const std::string iso = test::IsoBook("r", "Title");
  // The opening part of the collection is cut off before its closing tag. Its bytes count towards
  // the file cap too, so they are subtracted before dividing by the size of a record.
  const std::string xml_head =
      test::XmlCollection("").substr(0, test::XmlCollection("").find("</"));
  const std::string xml = test::XmlBook("r", "Title");
  const std::string tagged = "AN: 1\nTI: t\n\n";  // 13 bytes
  constexpr std::uint64_t kFile = 600;
  const std::uint64_t iso_whole = kFile / iso.size();
  const std::uint64_t xml_whole = (kFile - xml_head.size()) / xml.size();
  // The last case is exactly 600 bytes: 40 records of 14 bytes make 560, and the final one adds 6
  // + 4 + 29 + 1 = 40. Reaching the cap is not passing it, so 41 records come out and the message
  // stays empty.
  const struct {
    const char* what;
    bool marc;
    std::string data;
    std::uint64_t records;
    std::string message;
  } kCases[] = {
      {"ISO", true, Times(20, iso), iso_whole,
       "x record " + std::to_string(iso_whole + 1) +
           ": the file holds more than 600 bytes (decompressed)"},
      {"XML", true, test::XmlCollection(Times(20, xml)), xml_whole,
       "x record " + std::to_string(xml_whole + 1) +
           ": the file holds more than 600 bytes (decompressed)"},
      // 46 records end at byte 598; record 47's first line is cut at 600.
      {"tagged", false, Times(60, tagged), 46,
       "x record 47 (line 139): the file holds more than 600 bytes (decompressed)"},
      {"exactly at the cap", false,
       Times(40, "AN: 1\nTI: tt\n\n") + "AN: 2\nTI: " + std::string(29, 'x') + "\n", 41, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome out = ReadAll(c.marc, c.data, kDefaultRecordBytes, kFile);
    EXPECT_EQ(c.records, out.records);
    EXPECT_EQ(c.message, out.message);
  }
}

}  // namespace
}  // namespace qdb
