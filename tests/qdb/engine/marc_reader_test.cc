// marc_reader_test.cc: damaged ISO 2709 records, entity attacks on MARCXML,
// and records without a control number keyed by their content.
#include <gtest/gtest.h>

#include <functional>

#include "qdb/engine/Search.h"
#include "tests/qdb/engine/MarcFixture.h"

namespace qdb {
namespace {

// Feeds small MARC records, as ISO 2709 bytes and as MARCXML, through the reader and the loader,
// and checks the exact error and the number of records stored. The damage cases put a good record
// first, which shows that the error names the second record and that the first one is kept. One
// XML test calls the reader directly to see the decoded fields. The last test loads four times
// into the same database, so each of its expected counts depends on the loads before it.
TEST(Iso2709, DamagedRecordsGiveTheRecordNumberedErrorAndStoreNothing) {
  // The second record: 001 "r2" (3 bytes), 245 (11 bytes); base address 49,
  // 64 bytes; directory entries at 24 and 36, data from 49.
  const std::string good = test::IsoBook("r1", "First");
  const std::string second = test::IsoBook("r2", "Second");
  // Guards the fixed offsets used below: 24 bytes of leader, two entries of 12, a terminator, 3 +
  // 11 bytes of data and the record terminator make 64. If the fixture changes its layout, the
  // edits would hit other bytes.
  ASSERT_EQ(64u, second.size());
  // Each edit is meant to pass the checks before the one it names. Base address 52 follows the
  // terminator of field 001, so the directory seems to end properly, but 52 - 24 - 1 = 27 bytes is
  // no multiple of 12. Start 2 with length 11 stays within the 14 data bytes but ends one byte
  // before the terminator. Length 63 makes the record end on a field terminator.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  } kCases[] = {
      {"base address not a number", [](std::string& r) { r.replace(12, 5, "00a49"); },
       "base address \"00a49\" is not a number"},
      {"base address past the end", [](std::string& r) { r.replace(12, 5, "00099"); },
       "base address 99 lies outside the record of 64 bytes"},
      {"base address inside the leader", [](std::string& r) { r.replace(12, 5, "00012"); },
       "base address 12 lies outside the record of 64 bytes"},
      {"base address one late", [](std::string& r) { r.replace(12, 5, "00050"); },
       "the directory does not end at the base address 50"},
      {"base address at a field terminator", [](std::string& r) { r.replace(12, 5, "00052"); },
       "the directory of 27 bytes is not a whole number of 12-byte entries"},
      {"six-byte subfield codes", [](std::string& r) { r[11] = '6'; },
       "indicator count and subfield code length \"26\" are not 2 and 2"},
      {"entry map without lengths", [](std::string& r) { r[20] = '0'; },
       "entry map \"0500\" gives no field lengths"},
      {"tag with a blank", [](std::string& r) { r[36] = ' '; },
       "directory entry 2: the tag is not three letters or digits"},
      {"field length not a number", [](std::string& r) { r.replace(39, 4, "00x1"); },
       "directory entry 2 (245): the field length or start is not a number"},
      {"field past the data", [](std::string& r) { r.replace(39, 4, "0099"); },
       "directory entry 2 (245): a field of 99 bytes at 3 lies outside the 14 bytes of data"},
      {"field of no bytes", [](std::string& r) { r.replace(27, 4, "0000"); },
       "directory entry 1 (001): the field length is 0"},
      {"field start off by one", [](std::string& r) { r.replace(43, 5, "00002"); },
       "directory entry 2 (245): the field does not end with a field terminator"},
      {"no fields", [](std::string& r) { r = test::IsoRecord({}); }, "the record has no fields"},
      {"record length not a number", [](std::string& r) { r.replace(0, 5, "00x64"); },
       "record length \"00x64\" is not a number"},
      {"record length one short", [](std::string& r) { r.replace(0, 5, "00063"); },
       "record does not end with a record terminator"},
      {"truncated record", [](std::string& r) { r.resize(40); },
       "record says 64 bytes, file has 40"},
      {"truncated leader", [](std::string& r) { r.resize(10); }, "truncated record (10 bytes)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new copy for every case, so damage does not add up.
    std::string damaged = second;
    c.damage(damaged);
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
    LoadResult result;
    Status s = test::LoadMarc(*db, good + damaged, "bad.mrc", &result);
    EXPECT_EQ(std::string("bad.mrc record 2: ") + c.message, s.message());
    // The good record stays, and nothing of the damaged one is stored.
    EXPECT_EQ(1u, test::Count(*db));
  }
}

// The outside file an entity or DTD names; nothing may read it.
const std::string kOutside = "file:///etc/passwd";

TEST(MarcXml, EntitiesAreNeitherDeclaredNorFetched) {
  const std::string good = test::XmlBook("r1", "First");
  const struct {
    const char* what;
    std::string data;
    const char* message;
    std::uint64_t stored;
  } kCases[] = {
      {"billion laughs", test::ReadData("billion-laughs.xml"),
       "bad.xml record 1 (line 3): entity declarations are not allowed (\"lol\")", 0},
      {"outside file as entity",
       test::XmlCollection(test::XmlBook("r2", "&x;"),
                           "<!DOCTYPE collection [<!ENTITY x SYSTEM \"" + kOutside + "\">]>\n"),
       "bad.xml record 1 (line 2): entity declarations are not allowed (\"x\")", 0},
      {"outside parameter entity",
       test::XmlCollection(good,
                           "<!DOCTYPE collection [<!ENTITY % p SYSTEM "
                           "\"http://127.0.0.1:9/p.dtd\"> %p;]>\n"),
       "bad.xml record 1 (line 2): entity declarations are not allowed (\"p\")", 0},
      {"entity of an outside DTD in text",
       test::XmlCollection(good + test::XmlBook("r2", "&nbsp;"),
                           "<!DOCTYPE collection SYSTEM \"" + kOutside + "\">\n"),
       "bad.xml record 2 (line 3): Entity 'nbsp' not defined", 1},
      {"entity of an outside DTD in an attribute",
       test::XmlCollection(good + "<record><controlfield tag=\"&t;\">r2</controlfield></record>",
                           "<!DOCTYPE collection SYSTEM \"" + kOutside + "\">\n"),
       "bad.xml record 2 (line 3): Entity 't' not defined", 1},
      {"undeclared entity", test::XmlCollection(good + test::XmlBook("r2", "&nbsp;")),
       "bad.xml record 2 (line 2): Entity 'nbsp' not defined", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
    LoadResult result;
    Status s = test::LoadMarc(*db, c.data, "bad.xml", &result);
    EXPECT_EQ(c.message, s.message());
    EXPECT_EQ(c.stored, test::Count(*db));
  }
}

TEST(MarcXml, ReadsTextAsWrittenWithoutAnyDtd) {
  // Predefined entities, character references, CDATA and a namespace
  // prefix are plain XML; the DOCTYPE names a DTD that is never read.
  const std::string data =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE marc:collection SYSTEM \"" + kOutside +
      "\">\n<marc:collection xmlns:marc=\"http://www.loc.gov/MARC21/slim\"><marc:record>"
      "<marc:controlfield tag=\"001\">r1</marc:controlfield>"
      "<marc:datafield tag=\"245\" ind1=\"1\" ind2=\"0\"><marc:subfield code=\"a\">Fish &amp; "
      "chips &#233;t&#xE9; <![CDATA[<3]]></marc:subfield></marc:datafield>"
      "</marc:record></marc:collection>";
  MarcReader reader(data, "good.xml");
  MarcRecord record;
  bool end = false;
  Status s = reader.Next(&record, &end);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_FALSE(end);
  // The control field has its value in data; the data field has indicators and subfields.
  ASSERT_EQ(2u, record.fields.size());
  EXPECT_EQ("r1", record.fields[0].data);
  EXPECT_EQ("10", record.fields[1].indicators);
  ASSERT_EQ(1u, record.fields[1].subfields.size());
  // The pieces of text around the entity, the character references and the CDATA section arrive as
  // one value. The decimal 233 and the hexadecimal E9 are the same character, stored in UTF-8 as
  // the bytes C3 A9.
  EXPECT_EQ("Fish & chips \xc3\xa9t\xc3\xa9 <3", record.fields[1].subfields[0].second);
  // Reaching the end is a successful call with the end flag set, not an error.
  ASSERT_TRUE(reader.Next(&record, &end).ok());
  EXPECT_TRUE(end);
}

TEST(MarcSource, RecordsWithoutControlNumberAreKeyedByTheirContent) {
  test::TempDir dir;
  auto db = test::CreateFromDefinition(dir, test::ReadData("fixture.def"));
  const std::string xml = test::XmlCollection(
      test::XmlBook("r1", "One") + test::XmlBook("", "Two") + test::XmlBook("", "Three"));
  const std::string iso =
      test::IsoBook("r1", "One") + test::IsoBook("", "Two") + test::IsoBook("", "Three");
  // The loads build on each other. The ISO 2709 form replaces all three XML records, so the key
  // comes from the content and not from the bytes of the file. A changed title gives a new key:
  // that record is added, the old one remains, and the count rises from 3 to 4.
  const struct {
    const char* what;
    std::string data;
    std::uint64_t added, replaced, count;
  } kLoads[] = {
      {"first load", xml, 3, 0, 3},
      {"the same again", xml, 0, 3, 3},
      {"the same records as ISO 2709", iso, 0, 3, 3},
      {"one record changed",
       test::IsoBook("r1", "One") + test::IsoBook("", "Two, revised") + test::IsoBook("", "Three"),
       1, 2, 4},
  };
  for (const auto& l : kLoads) {
    SCOPED_TRACE(l.what);
    LoadResult result;
    Status s = test::LoadMarc(*db, l.data, "books", &result);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(l.added, result.added);
    EXPECT_EQ(l.replaced, result.replaced);
    // Two of the three records lack a control number in every load, whether they are added or
    // replaced.
    EXPECT_EQ(2u, result.content_keyed);
    EXPECT_EQ(l.count, test::Count(*db));
  }
  SearchOutcome out;
  ASSERT_TRUE(RunSearch(*db, "three", {}, &out).ok());
  std::string key = test::Accessions(*db, out.records);
  EXPECT_EQ(0u, key.find("digest:")) << key;
  // The prefix has 7 characters and the digest 32, so the key has a fixed length of 39.
  EXPECT_EQ(7u + 32u, key.size()) << key;
}

}  // namespace
}  // namespace qdb
