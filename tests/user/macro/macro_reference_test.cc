// macro_reference_test.cc: the macro reference of the site designers' guide
// is the macro tables, and `--list-macros` shows every row of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/support/E2e.h"
#include "user/macro/www_MacroHelper.h"
#include "user/macro/www_MacroReference.h"
#include "user/session/www_Session.h"

namespace {

// Holds the checked-in macro reference page and the tables in the program to the same content. One
// test runs the real program and compares its output with the page line by line, reporting the
// first difference and the command that writes the page again. The other walks the helper groups
// of a session in step with the rows of MacroReference(), then checks some known rows, the family
// folders and the plain text form.
const char kPage[] = "docs/macro-reference.md";
const char kRegenerate[] =
    "build/bin/nimbal_user --list-macros --format=markdown > docs/macro-reference.md";

std::string ReadSourceFile(const std::string& relative) {
  // A file that can't be opened leaves the stream empty, so the caller gets "" and has to test for
  // it.
  std::ifstream in(std::string(NIMBAL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line where the two texts differ, numbered from 1; 0 when equal.
std::size_t FirstDifferentLine(const std::string& a, const std::string& b, std::string* left,
                               std::string* right) {
  std::istringstream x(a), y(b);
  std::string lx, ly;
  for (std::size_t line = 1;; ++line) {
    bool more_x = static_cast<bool>(std::getline(x, lx));
    bool more_y = static_cast<bool>(std::getline(y, ly));
    if (!more_x && !more_y) return 0;
    if (more_x != more_y || lx != ly) {
      *left = more_x ? lx : "(end of page)";
      *right = more_y ? ly : "(end of tables)";
      return line;
    }
  }
}

// The page as the regenerating command writes it: the real program, whose
// registry holds the product's groups only (this test program registers
// groups of its own).
TEST(MacroReference, ThePageInTheGuideIsWhatTheTablesSay) {
  std::string page = ReadSourceFile(kPage);
  ASSERT_FALSE(page.empty()) << kPage << " is missing; write it with\n  " << kRegenerate;
  nimbal::e2e::SeparateRunResult run = nimbal::e2e::RunSeparately(
      {.argv = {nimbal::e2e::BinDir() + "/nimbal_user", "--list-macros", "--format=markdown"}});
  // A failed run stops the test here, with its error output, rather than being reported as a page
  // that differs.
  ASSERT_EQ(0, run.status) << run.errors;
  std::string tables = run.output;
  std::string on_page, in_tables;
  std::size_t line = FirstDifferentLine(page, tables, &on_page, &in_tables);
  EXPECT_EQ(0u, line) << kPage << " differs from the macro tables at line " << line
                      << ":\n  page:   " << on_page << "\n  tables: " << in_tables
                      << "\nWrite the page again from the tables (after building):\n  "
                      << kRegenerate;
}

TEST(MacroReference, EveryRowOfEveryGroupIsListedOnceWithItsMarks) {
  std::vector<MacroReferenceRow> rows = MacroReference();
  www_Session session;
  // Counts rows across all groups and is not reset between them, so the rows must come in group
  // order and, within a group, in table order.
  std::size_t at = 0;
  for (const auto& group : session.Helpers()) {
    for (unsigned i = 0; i < group->EntryCount(); ++i, ++at) {
      const MacroEntry& entry = group->Entry(i);
      // Guards the index below: with too few rows the test stops instead of reading past the end.
      ASSERT_LT(at, rows.size());
      const MacroReferenceRow& r = rows[at];
      EXPECT_EQ(std::string(entry.Name()), r.name);
      EXPECT_EQ(std::string(group->Title()), r.group) << r.name;
      EXPECT_EQ(entry.Handler() != nullptr, r.built) << r.name;
      EXPECT_EQ(entry.HasSideEffects(), r.side_effects) << r.name;
    }
  }
  // The loop catches missing rows; this catches extra ones at the end.
  EXPECT_EQ(at, rows.size());

  const struct {
    const char* name;
    const char* family;
    bool side_effects;
  } kKnown[] = {
      {"QX.INCLUDE", "macro", false},     {"QX.EXEC", "macro", true},
      {"QX.SAVE", "macro", true},         {"QX.DBNAME", "databases", false},
      {"QX.ALERT.STORE", "alerts", true},
  };
  for (const auto& k : kKnown) {
    bool found = false;
    for (const MacroReferenceRow& r : rows) {
      if (r.name != k.name) continue;
      found = true;
      EXPECT_EQ(k.family, r.family) << k.name;
      EXPECT_EQ(k.side_effects, r.side_effects) << k.name;
    }
    EXPECT_TRUE(found) << k.name;
  }
  // Each family names a folder of the session program.
  std::set<std::string> families;
  for (const MacroReferenceRow& r : rows) families.insert(r.family);
  for (const std::string& f : families) {
    struct stat st {};
    EXPECT_EQ(0, ::stat((std::string(NIMBAL_SOURCE_DIR) + "/user/" + f).c_str(), &st)) << f;
  }

  std::string text = MacroReferenceText(rows);
  std::istringstream lines(text);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::size_t tabs = 0;
    // The comparison adds 1 for each tab. Four tabs mean five columns, so a tab or line break
    // inside a value would fail here or in the count below.
    for (char c : line) tabs += c == '\t';
    EXPECT_EQ(4u, tabs) << line;
  }
  EXPECT_EQ(rows.size(), count);
}

}  // namespace
