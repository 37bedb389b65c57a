// "nimbal.net": parsing of sections and ranges, and which configuration an
// address gets.
#include <gtest/gtest.h>

#include "daemon/AddressMaskTable.h"

namespace nimbald {
namespace {

// Feeds configuration text to AddressMaskTable and checks how addresses become numbers, which
// section an address gets and where the limits lie. SiteOf reduces a lookup to a section name,
// with "(none)" for a null result, so the case tables can compare plain strings.
std::string SiteOf(const AddressMaskTable& table, const char* address) {
  const MaskConfiguration* c = table.Lookup(address);
  return c == nullptr ? "(none)" : c->name;
}

TEST(AddressNumber, ConvertsDottedTextOrGivesZero) {
  // Missing parts count as 0 and a fifth part is ignored, but a part that is not a number from 0
  // to 255 makes the whole result 0.
  const struct {
    const char* text;
    std::uint32_t number;
  } kCases[] = {
      {"10.1.2.3", 0x0A010203u}, {"255.255.255.255", 0xFFFFFFFFu},
      {"10.1", 0x0A010000u},     {"10.1.2.256", 0u},
      {"-1.0.0.0", 0u},          {"", 0u},
      {"a.b.c.d", 0u},           {"1.2.3.4.5", 0x01020304u},
      {"99999999999.1.1.1", 0u},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.number, AddressMaskTable::AddressNumber(c.text)) << c.text;
}

TEST(AddressMaskTable, RangesSelectSectionsInFileOrder) {
  AddressMaskTable table;
  table.Parse(
      "! comment\n"
      "# another\n"
      "ignored=before any section\n"
      "[CAMPUS]\n"
      "site=campus\n"
      "  lang  =en\n"
      "[LAB]\r\n"
      "site=lab=extra\r\n"
      "empty=\n"
      "=novalue\n"
      "[DEFAULTCONFIGURATION]\n"
      "site=default\n"
      "   \t  \n"
      "[IPMASKS]\n"
      "10.1.2.*   LAB\n"
      "10.1.*.*   CAMPUS\n"
      "10.*.*.*   CAMPUS\n"
      "10.1.*.5   CAMPUS\n"
      "192.168.0.1-192.168.0.9 LAB\n"
      "192.168.1.1-192.168.1.* LAB\n"
      "172.16.0.1 CAMPUS trailing words\n"
      "172.16.0.2 NOSUCH\n"
      "0.1.*.* CAMPUS\n"
      "172.17.0.1-0.0.0.0 LAB\n");
  EXPECT_EQ(3u, table.ConfigurationCount());
  EXPECT_EQ(5u, table.RangeCount());
  const struct {
    const char* address;
    const char* section;
  } kCases[] = {
      {"10.1.2.3", "LAB"},
      {"10.1.2.0", "LAB"},
      {"10.1.2.255", "LAB"},
      {"10.1.3.3", "CAMPUS"},
      {"10.1.255.255", "CAMPUS"},
      {"10.2.0.1", "DEFAULTCONFIGURATION"},
      {"192.168.0.1", "LAB"},
      {"192.168.0.9", "LAB"},
      {"192.168.0.10", "DEFAULTCONFIGURATION"},
      {"192.168.1.5", "DEFAULTCONFIGURATION"},
      {"172.16.0.1", "CAMPUS"},
      {"172.16.0.2", "DEFAULTCONFIGURATION"},
      {"172.17.0.1", "LAB"},
      {"not an address", "DEFAULTCONFIGURATION"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.section, SiteOf(table, c.address)) << c.address;

  const MaskConfiguration* campus = table.Lookup("10.1.9.9");
  ASSERT_NE(nullptr, campus);
  ASSERT_EQ(2u, campus->variables.size());
  EXPECT_EQ("site", campus->variables[0].first);
  EXPECT_EQ("campus", campus->variables[0].second);
  // Blanks before a name are dropped, but the blank before '=' stays part of it.
  EXPECT_EQ("lang ", campus->variables[1].first);
  const MaskConfiguration* lab = table.Lookup("10.1.2.3");
  // The lines "empty=" and "=novalue" add nothing: a variable needs both a name and a value.
  ASSERT_EQ(1u, lab->variables.size());
  EXPECT_EQ("lab", lab->variables[0].second) << "the value ends at the next '='";
}

TEST(AddressMaskTable, WithoutDefaultAnUnmatchedAddressGetsNothing) {
  AddressMaskTable table;
  table.Parse("[X]\na=1\n[IPMASKS]\n10.0.0.1-10.0.0.9 X\n");
  EXPECT_EQ("X", SiteOf(table, "10.0.0.5"));
  EXPECT_EQ("(none)", SiteOf(table, "10.0.0.10"));
  // A second Parse replaces the first; nothing of section X may remain.
  table.Parse("");
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ("(none)", SiteOf(table, "10.0.0.5"));
  EXPECT_FALSE(table.Load("/nonexistent/nimbal.net"));
  EXPECT_TRUE(table.Empty());
}

TEST(AddressMaskTable, LongLinesAreReadInPiecesAndSectionsStopAtTheLimit) {
  std::string text = "[A]\n" + std::string(200, 'k') + "=v\n";
  for (std::size_t i = 0; i < AddressMaskTable::kMaxConfigurations + 5; ++i) {
    text += "[S" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
  }
  // [A] takes the first place, so the last six S sections do not fit. S2004 must lie past the
  // limit, so this literal has to follow a change of kMaxConfigurations; with 2000 it would be the
  // last section written.
  text += "[IPMASKS]\n10.0.0.1 S3\n10.0.0.2 S2004\n";
  AddressMaskTable table;
  table.Parse(text);
  EXPECT_EQ(AddressMaskTable::kMaxConfigurations, table.ConfigurationCount());
  EXPECT_EQ("S3", SiteOf(table, "10.0.0.1"));
  EXPECT_EQ("(none)", SiteOf(table, "10.0.0.2")) << "a section past the limit is never selected";
}

}  // namespace
}  // namespace nimbald
