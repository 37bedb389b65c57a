// marc_reader_test.cc: entity attacks on MARCXML.
#include <gtest/gtest.h>

#include "tests/qdb/engine/MarcFixture.h"

namespace qdb {
namespace {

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
  ASSERT_EQ(2u, record.fields.size());
  EXPECT_EQ("r1", record.fields[0].data);
  EXPECT_EQ("10", record.fields[1].indicators);
  ASSERT_EQ(1u, record.fields[1].subfields.size());
  EXPECT_EQ("Fish & chips \xc3\xa9t\xc3\xa9 <3", record.fields[1].subfields[0].second);
  ASSERT_TRUE(reader.Next(&record, &end).ok());
  EXPECT_TRUE(end);
}

}  // namespace
}  // namespace qdb
