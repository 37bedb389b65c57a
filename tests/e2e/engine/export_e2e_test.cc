// export_e2e_test.cc: nimbal-db export over the opera collection, read back
// by tools that no one here wrote: yaz-marcdump for MARCXML and ISO 2709,
// bibutils' ris2xml and bib2xml for RIS and BibTeX.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace {

using nimbal::e2e::BinDir;
using nimbal::e2e::TempDir;

// Loads the opera records into a new database for each test, exports query results and compares
// what the outside readers make of them. The two MARC forms are set against each other line by
// line, while titles from RIS and BibTeX are checked against those MarcTitles reads back through
// MARCXML. FirstAfterEach cuts one value per record out of the readers' text, so lists from
// different formats can be compared index by index. The last test covers refusals and a query
// without hits.
const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";

// The texts between `open` and `close` after each `start` in `text`; the
// first after each start only.
std::vector<std::string> FirstAfterEach(const std::string& text, const std::string& start,
                                        const std::string& open, const std::string& close) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find(start, at)) != std::string::npos) {
    at += start.size();
    std::size_t next = text.find(start, at);
    std::size_t b = text.find(open, at);
    // A start with no `open` before the next start yields "", which keeps the list in step with
    // the records. With start "A", open "[" and close "]", the text "A[x]AA[y]" gives "x", "",
    // "y".
    if (b == std::string::npos || (next != std::string::npos && b > next)) {
      out.push_back("");
      continue;
    }
    b += open.size();
    std::size_t e = text.find(close, b);
    // Without a `close` the length runs past the end and substr stops at the end of the text.
    out.push_back(text.substr(b, e - b));
  }
  return out;
}

// Strips blanks and full stops from the end only: "Aida. " becomes "Aida". Both sides of the title
// comparison go through it, so a difference in closing punctuation does not count.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string site = std::string(NIMBAL_SOURCE_DIR) + "/site/databases/";
    std::string def = nimbal::e2e::ReadFile(site + "loc-opera.def") +
                      nimbal::e2e::ReadFile(site + "loc-fields.inc");
    ASSERT_TRUE(dir_.Write("opera.def", def));
    db_ = dir_.File("opera.qdb");
    ASSERT_EQ(0, Tool({"create", db_, dir_.File("opera.def")}).status);
    auto r = Tool({"load", db_, kSamples + "marcxml/collection-opera-43.xml.gz", "--map",
                   site + "loc-marc.fieldmap"});
    ASSERT_EQ(0, r.status) << r.output;
  }
  nimbal::e2e::RunResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), BinDir() + "/nimbal-db");
    return nimbal::e2e::Run({.argv = args, .cwd = dir_.Path()});
  }
  // Keeps a reader's complaints out of the output, which the tests take apart as data.
  nimbal::e2e::SeparateRunResult Read(std::vector<std::string> argv) {
    return nimbal::e2e::RunSeparately({.argv = argv, .cwd = dir_.Path()});
  }
  // The titles of the export of `query` read back through MARCXML.
  std::vector<std::string> MarcTitles(const std::string& query) {
    // Call this once per test: the file name is fixed and export does not write over a file, so a
    // second call would read the first query's titles.
    Tool({"export", db_, query, "--format", "marcxml", "-o", dir_.File("t.xml")});
    auto dump = Read({"/usr/bin/yaz-marcdump", "-i", "marcxml", dir_.File("t.xml")});
    // The added line feed lets a tag on the very first line match too. A title runs from "$a " to
    // the end of its line, so later subfields stay in it: "245 10 $a Aida : $b opera" gives "Aida
    // : $b opera".
    std::vector<std::string> titles = FirstAfterEach("\n" + dump.output, "\n245 ", "$a ", "\n");
    for (std::string& t : titles) t = Trim(t);
    return titles;
  }
  TempDir dir_;
  std::string db_;
};

TEST_F(Export, MarcExportsReadBackFieldForFieldInBothForms) {
  auto xml = Tool({"export", db_, "opera", "--format", "marcxml", "-o", dir_.File("o.xml")});
  ASSERT_EQ(0, xml.status) << xml.output;
  auto iso = Tool({"export", db_, "opera", "--format", "iso2709", "-o", dir_.File("o.mrc")});
  ASSERT_EQ(0, iso.status) << iso.output;
  auto from_xml = Read({"/usr/bin/yaz-marcdump", "-i", "marcxml", dir_.File("o.xml")});
  auto from_iso = Read({"/usr/bin/yaz-marcdump", "-i", "marc", dir_.File("o.mrc")});
  ASSERT_EQ(0, from_xml.status) << from_xml.errors;
  ASSERT_EQ(0, from_iso.status) << from_iso.errors;
  // Exit status 0 is not enough: the reader must also have had nothing to say about the ISO 2709
  // file.
  EXPECT_EQ("", from_iso.errors);
  // The leader's lengths differ (MARCXML keeps zeros); every field agrees.
  auto fields = [](const std::string& dump) {
    std::string out;
    std::size_t at = 0;
    while (at < dump.size()) {
      std::size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      std::string line = dump.substr(at, end - at);
      // A field line has its three-digit tag followed by a blank, as in "245 10 $a Aida". A leader
      // such as "00714cam" has a digit at index 3 and is dropped.
      if (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ')
        out += line + "\n";
      at = end + 1;
    }
    return out;
  };
  std::string a = fields(from_xml.output), b = fields(from_iso.output);
  EXPECT_EQ(a, b);
  // Two dumps without any field lines would also be equal, so a title field has to be there.
  EXPECT_NE(std::string::npos, a.find("\n245 10 $a ")) << a;
  // Field 001 stands once in each record, so counting it gives the number the export should
  // report.
  std::size_t records = FirstAfterEach("\n" + a, "\n001 ", "", "\n").size();
  EXPECT_NE(std::string::npos, xml.output.find(std::to_string(records) + " records written"))
      << xml.output;

  // Each record's fields are the database's own values.
  auto shown = Tool({"search", db_, "opera AND verdi", "--first", "1", "--fields", "TI"});
  std::vector<std::string> titles = MarcTitles("opera AND verdi");
  ASSERT_FALSE(titles.empty());
  // Ten characters tie the title to the listing without depending on the subfield marks that
  // MarcTitles leaves further on.
  EXPECT_NE(std::string::npos, shown.output.find(titles.front().substr(0, 10)))
      << shown.output << "\n"
      << titles.front();
}

TEST_F(Export, RisAndBibtexReadBackWithTheSameTitlesAuthorsAndYears) {
  std::vector<std::string> titles = MarcTitles("opera");
  ASSERT_GT(titles.size(), 3u);
  auto ris = Tool({"export", db_, "opera", "--format", "ris", "-o", dir_.File("o.ris")});
  ASSERT_EQ(0, ris.status) << ris.output;
  auto bib = Tool({"export", db_, "opera", "--format", "bibtex", "-o", dir_.File("o.bib")});
  ASSERT_EQ(0, bib.status) << bib.output;
  std::string ris_text = dir_.Read("o.ris");
  // TY opens each RIS record, so the result has one entry per record, "" where the tag is absent.
  // The MODS years are gathered the same way, and equal indexes mean the same record.
  auto years_in = [](const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    for (const std::string& v : FirstAfterEach(text, "TY  - ", tag, "\r\n")) out.push_back(v);
    return out;
  };
  std::vector<std::string> years = years_in(ris_text, "PY  - ");
  for (const char* reader : {"/usr/bin/ris2xml", "/usr/bin/bib2xml"}) {
    // `reader` is a plain char pointer; making one side a std::string compares the text and not
    // the addresses.
    std::string file = dir_.File(reader == std::string("/usr/bin/ris2xml") ? "o.ris" : "o.bib");
    auto mods = Read({reader, "-i", "utf8", file});
    ASSERT_EQ(0, mods.status) << reader << "\n" << mods.errors;
    std::vector<std::string> got = FirstAfterEach(mods.output, "<mods ", "<title>", "</title>");
    // The loop below indexes `got` by the number of titles, so a different count must end the test
    // here.
    ASSERT_EQ(titles.size(), got.size()) << reader;
    std::vector<std::string> got_years =
        FirstAfterEach(mods.output, "<mods ", "<dateIssued>", "</dateIssued>");
    for (std::size_t i = 0; i < titles.size(); ++i) {
      std::string t = Trim(got[i]);
      // bibutils writes XML: an apostrophe comes back as an entity.
      // ...and reads TeX's dashes and quotes as typography.
      const std::pair<const char*, const char*> kRead[] = {
          {"&apos;", "'"},  {"&quot;", "\""}, {"&amp;", "&"},  {"\u2014", "---"},
          {"\u2013", "--"}, {"\u201d", "\""}, {"\u201c", "\""}};
      for (const auto& [from, to] : kRead)
        for (std::size_t p; (p = t.find(from)) != std::string::npos;)
          t.replace(p, strlen(from), to);
      // "Title : subtitle" comes back as the title alone.
      EXPECT_FALSE(t.empty()) << reader << " record " << i + 1;
      // rfind from position 0 can only match at the very start, so this asks whether `t` begins
      // the MARC title: "Aida" passes against "Aida : $b opera". An empty `t` would pass as well,
      // hence the check before it.
      EXPECT_EQ(0u, titles[i].rfind(t, 0)) << reader << " record " << i + 1 << ": " << t;
      EXPECT_EQ(years[i], got_years[i]) << reader << " record " << i + 1;
    }
    // Every author comes back as a name.
    std::size_t authors = 0, names = 0;
    // Stepping one past each match keeps find from returning it again. RIS has one AU line per
    // author, so the total must equal the personal names in the MODS; an author read as another
    // kind of name would upset it.
    for (std::size_t p = 0; (p = ris_text.find("\r\nAU  - ", p)) != std::string::npos; ++p)
      ++authors;
    for (std::size_t p = 0;
         (p = mods.output.find("<name type=\"personal\">", p)) != std::string::npos; ++p)
      ++names;
    EXPECT_EQ(authors, names) << reader;
  }
}

TEST_F(Export, BadFormatsAndQueriesAreRefusedAndNothingIsOverwritten) {
  auto r = Tool({"export", db_, "opera", "--format", "pdf"});
  // A bad option ends with status 2; a faulty query or an existing output file, below, ends with
  // 1.
  EXPECT_EQ(2, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("--format needs")) << r.output;
  // The AND lacks its right-hand term, so the query cannot be parsed.
  r = Tool({"export", db_, "opera AND", "--format", "ris"});
  EXPECT_EQ(1, r.status) << r.output;
  ASSERT_TRUE(dir_.Write("keep.ris", "mine"));
  r = Tool({"export", db_, "opera", "--format", "ris", "-o", dir_.File("keep.ris")});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ("mine", dir_.Read("keep.ris"));
  // No hits is not an error: the export still succeeds and writes the collection element, with a
  // count of 0.
  r = Tool({"export", db_, "nosuchwordanywhere", "--format", "marcxml"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("<collection")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("0 records written")) << r.output;
}

}  // namespace
