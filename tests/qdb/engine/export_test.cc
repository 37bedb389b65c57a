// export_test.cc: RIS, BibTeX and MARC records made from field values.
#include "qdb/engine/Export.h"

#include <gtest/gtest.h>

#include "qdb/engine/MarcExport.h"
#include "qdb/engine/MarcReader.h"
#include "tests/qdb/engine/EngineFixture.h"

namespace qdb {
namespace {

// Checks what field values turn into when exported. A record's values are sorted by role, taken
// from export items or else from defaults, and the text of a format is made from the result. The
// texts are checked by exact lines, for balanced braces, or by reading MARC back with MarcReader.
// Sample feeds both the RIS and the MARC round trip; its AU value holds two authors split by a
// line break, and XX has no default role.
ExportRecord Sample() {
  ExportRecord r;
  r.fields = {{"AN", "12345"},
              {"TI", "Aida : an opera in four acts"},
              {"AU", "Verdi, Giuseppe, 1813-1901\nGhislanzoni, Antonio"},
              {"PY", "c1952."},
              {"PB", "Ricordi,"},
              {"SU", "Operas -- Scores"},
              {"SU", "Opera"},
              {"LA", "ita"},
              {"XX", "never exported"}};
  return r;
}

// Names match without regard to case, and bib and marc are short forms. The format is compared on
// success alone, as a refused name has none to check.
TEST(Export, FormatNames) {
  const struct {
    const char* name;
    bool ok;
    ExportFormat format;
  } kCases[] = {
      {"ris", true, ExportFormat::kRis},         {"BibTeX", true, ExportFormat::kBibtex},
      {"bib", true, ExportFormat::kBibtex},      {"marcxml", true, ExportFormat::kMarcXml},
      {"iso2709", true, ExportFormat::kIso2709}, {"marc", true, ExportFormat::kIso2709},
      {"", false, ExportFormat::kRis},           {"ris2", false, ExportFormat::kRis}};
  for (const auto& c : kCases) {
    ExportFormat f = ExportFormat::kRis;
    EXPECT_EQ(c.ok, ParseExportFormat(c.name, &f)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.format, f) << c.name;
    }
  }
}

// Item keys and field names match in any case. An item outranks the default even when its role is
// unknown: bogus gives kNone for TI, not its usual role.
TEST(Export, RolesComeFromItemsBeforeDefaults) {
  ExportItems items = {{"export.XX", "note"}, {"EXPORT.su", "none"}, {"export.TI", "bogus"}};
  EXPECT_EQ(ExportRole::kNote, RoleOf("XX", items));
  EXPECT_EQ(ExportRole::kNone, RoleOf("SU", items));
  EXPECT_EQ(ExportRole::kNone, RoleOf("TI", items));
  EXPECT_EQ(ExportRole::kAuthor, RoleOf("au", items));
  EXPECT_EQ(ExportRole::kNone, RoleOf("ZZ", {}));
}

TEST(Export, RisHasOneLinePerValueBetweenTyAndEr) {
  ExportRecord r = Sample();
  // This value tries to end the record early. Its line breaks become blanks and the double blank
  // after ER shrinks to one, so it can't pass for a tag line.
  r.fields.push_back({"AB", "Line one\r\nER  - injected\nthree"});
  std::string ris = ToRis(SortByRole(r, {}));
  EXPECT_EQ(0u, ris.find("TY  - BOOK\r\n"));
  EXPECT_NE(std::string::npos, ris.find("\r\nAU  - Verdi, Giuseppe, 1813-1901\r\n"));
  EXPECT_NE(std::string::npos, ris.find("\r\nAU  - Ghislanzoni, Antonio\r\n"));
  EXPECT_NE(std::string::npos, ris.find("\r\nPY  - 1952\r\n"));
  EXPECT_NE(std::string::npos, ris.find("\r\nAB  - Line one ER - injected three\r\n"));
  // The end tag is 8 characters long, so finding it first at size - 8 shows that it stands once,
  // at the very end.
  EXPECT_EQ(ris.size() - 8, ris.find("ER  - \r\n"));
  EXPECT_EQ(std::string::npos, ris.find("never exported"));
  // Every line is a tag line.
  std::size_t pos = 0;
  while (pos < ris.size()) {
    std::size_t end = ris.find("\r\n", pos);
    ASSERT_NE(std::string::npos, end);
    std::string line = ris.substr(pos, end - pos);
    EXPECT_EQ("  - ", line.substr(2, 4)) << line;
    EXPECT_EQ(std::string::npos, line.find('\n')) << line;
    pos = end + 2;
  }
}

TEST(Export, BibtexEscapesWhatTexReads) {
  ExportRecord r;
  r.fields = {{"AN", "9 9"}, {"TI", "50% of {half} a_b & c#d $x ~y ^z \\end"}, {"AU", "A\nB"}};
  std::string bib = ToBibtex(SortByRole(r, {}), 3);
  // The key joins the number passed in, 3, and the accession number without its blank.
  EXPECT_EQ(0u, bib.find("@book{record3-99,\n")) << bib;
  EXPECT_NE(std::string::npos,
            bib.find("title = {50\\% of \\{half\\} a\\_b \\& c\\#d \\$x \\textasciitilde{}y "
                     "\\textasciicircum{}z \\textbackslash{}end}"))
      << bib;
  EXPECT_NE(std::string::npos, bib.find("author = {A and B}"));
  int depth = 0;
  for (std::size_t i = 0; i < bib.size(); ++i) {
    // An escaped character is skipped, so \{ and \} don't count; the {} after \textasciitilde
    // does, and balances itself.
    if (bib[i] == '\\') {
      ++i;
      continue;
    }
    if (bib[i] == '{') ++depth;
    if (bib[i] == '}') --depth;
    ASSERT_GE(depth, 0) << bib;
  }
  EXPECT_EQ(0, depth);
}

TEST(Export, YearIsTheFirstFourDigitRun) {
  // A run must be exactly four digits long: 12345 is passed over for 1990, and 19 is too short.
  const struct {
    const char* value;
    const char* year;
  } kCases[] = {{"c1952.", "1952"}, {"[19--?]", ""}, {"12345 1990", "1990"}, {"1990-1995", "1990"}};
  for (const auto& c : kCases) EXPECT_EQ(c.year, YearOf(c.value)) << c.value;
}

// One expected text serves both formats. The first author goes to 100 and the next to 700, while
// publisher and year share one 260.
TEST(Export, MarcRecordsReadBackFieldForField) {
  for (ExportFormat format : {ExportFormat::kIso2709, ExportFormat::kMarcXml}) {
    std::string out;
    ASSERT_TRUE(ExportOne(Sample(), {}, format, &out).ok());
    MarcReader reader(out, "export");
    MarcRecord marc;
    bool end = false;
    Status s = reader.Next(&marc, &end);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_FALSE(end);
    std::string seen;
    for (const MarcField& f : marc.fields) {
      // Twelve characters of a control field reach just past the year in 008: six blanks, s, 1952
      // and a blank.
      seen += f.tag + (f.IsControl() ? "=" + f.data.substr(0, 12) : "");
      for (const auto& [code, value] : f.subfields) seen += "$" + std::string(1, code) + value;
      seen += "|";
    }
    EXPECT_EQ(
        "001=12345|008=      s1952 |041$aita|100$aVerdi, Giuseppe, 1813-1901|"
        "245$aAida : an opera in four acts|260$bRicordi,$c1952|650$aOperas -- Scores|650$aOpera|"
        "700$aGhislanzoni, Antonio|",
        seen)
        << ExportFormatName(format);
    // A second read must meet the end, so the export held one record.
    ASSERT_TRUE(reader.Next(&marc, &end).ok());
    EXPECT_TRUE(end);
  }
}

TEST(Export, MarcXmlEscapesMarkupInValues) {
  ExportRecord r;
  // The value already holds &amp;, so its ampersand must be escaped again to read back as the same
  // five characters.
  r.fields = {{"TI", "<b>&amp; \"x\"</b>"}};
  std::string out;
  ASSERT_TRUE(ExportOne(r, {}, ExportFormat::kMarcXml, &out).ok());
  EXPECT_EQ(std::string::npos, out.find("<b>"));
  MarcReader reader(out, "export");
  MarcRecord marc;
  bool end = false;
  ASSERT_TRUE(reader.Next(&marc, &end).ok());
  ASSERT_FALSE(end);
  bool found = false;
  for (const MarcField& f : marc.fields)
    if (f.tag == "245") found = f.subfields.at(0).second == "<b>&amp; \"x\"</b>";
  EXPECT_TRUE(found) << out;
}

}  // namespace
}  // namespace qdb
