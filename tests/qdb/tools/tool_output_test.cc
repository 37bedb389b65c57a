// tool_output_test.cc: what nimbal-db prints for errors, progress and records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qdb/tools/ToolOutput.h"

namespace qdb::tools {
namespace {

// The two numbers after the message are the offset and length of the failing part: 4 and 3 put
// three carets under "AND", past the two blanks of indent. A length of 0 still draws one caret.
TEST(ToolOutput, MarksTheFailingPartOfAQuery) {
  EXPECT_EQ("Search error: AND needs a search term after it\n  cat AND\n      ^^^\n",
            MarkError("cat AND", {"AND needs a search term after it", 4, 3}));
  EXPECT_EQ("Search error: A search term is missing\n  \n  ^\n",
            MarkError("", {"A search term is missing", 0, 0}));
}

TEST(ToolOutput, ProgressShowsABarOnATerminalAndRecordsPerSecond) {
  // The bar comes from the first number, 50 of 100, which fills 15 of 30 cells. The rate comes
  // from the second: 40 records in 2.0 seconds make 20 a second.
  LoadProgress p{50, 40, 2.0};
  EXPECT_EQ("[###############               ]  50% 50/100 records, 20 records/s",
            ProgressLine(p, 100, true));
  // With a total of 0 there is no share to show, so only the count and the rate remain.
  EXPECT_EQ("50 records, 20 records/s", ProgressLine(p, 0, false));
}

// Everything the progress display wrote to its stream.
std::string Written(std::FILE* f) {
  // The stream was being written; C requires a flush or a reposition before it may be read.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  // `c` is an int so that EOF stays distinct from a byte of 0xff.
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

TEST(ToolOutput, AFinishedLoadEndsAtAHundredPercentWhateverTheEstimate) {
  // An ISO 2709 file that ends with padding terminators: two records, five
  // terminators.
  std::string two = std::string("00026     2200025   4500\x1e\x1d") +
                    "00026     2200025   4500\x1e\x1d" + "\x1d\x1d\x1d";
  // Counting the 0x1d terminators would give five. Each real record states its length, 00026: a
  // leader of 24 characters and two terminators.
  EXPECT_EQ(2u, EstimateRecords(two, true));

  // The estimate is 26 but 24 records come. A finished load takes 24 as its total; a stopped one
  // keeps 26, so 24 * 30 / 26 fills 27 cells and shows 92%. In the stopped log the last line is
  // still that of the first Show().
  const struct {
    const char* name;
    bool terminal;
    bool completed;
    const char* last;  // the end of the output
  } kCases[] = {
      {"a terminal, the load done", true, true,
       "\r[##############################] 100% 24/24 records, 12 records/s\x1b[K\n"},
      {"a terminal, the load stopped", true, false,
       "\r[###########################   ]  92% 24/26 records, 12 records/s\x1b[K\n"},
      {"a log, the load done", false, true, "24/24 records, 12 records/s\n"},
      {"a log, the load stopped", false, false, "12/26 records, 12 records/s\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    Progress progress(26, c.terminal, out);
    progress.Show({12, 12, 1.0});
    progress.Show({24, 24, 2.0});
    progress.Finish(c.completed);
    std::string text = Written(out);
    std::string last = c.last;
    // Without this check the subtraction below would wrap round for a short text.
    ASSERT_GE(text.size(), last.size()) << text;
    EXPECT_EQ(last, text.substr(text.size() - last.size())) << text;
  }
}

TEST(ToolOutput, ALineSaidDuringTheLoadStandsAboveTheBar) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  Progress progress(10, true, out);
  progress.Show({5, 5, 1.0});
  progress.Say("nimbal-db: bad record passed over: f.mrc record 6: why");
  progress.Finish(false);
  // Say() returns to the line's start and erases it with ESC [K, prints its message, then draws
  // the bar again below. Finish(false) then adds only the line end, since the bar already shows
  // the last counts.
  EXPECT_EQ(
      "\r[###############               ]  50% 5/10 records, 5 records/s\x1b[K"
      "\r\x1b[Knimbal-db: bad record passed over: f.mrc record 6: why\n"
      "[###############               ]  50% 5/10 records, 5 records/s\n",
      Written(out));
}

TEST(ToolOutput, TheLoadSummaryNamesTheDamagedRecordsPassedOver) {
  // The numbers in a result stand for skipped, added, replaced and without accession number,
  // followed by the positions of the bad records. The last two parts are printed only when there
  // is something to tell, and "record" turns plural with more than one position.
  const struct {
    LoadResult result;
    const char* text;
  } kCases[] = {
      {{0, 40, 2, 0, {}}, "f.mrc: 40 added, 2 replaced, 0 skipped (loaded before)"},
      {{5, 1, 0, 1, {}},
       "f.mrc: 1 added, 0 replaced, 5 skipped (loaded before), 1 without accession number "
       "(keyed by their content)"},
      {{0, 21, 0, 0, {3, 8, 15}},
       "f.mrc: 21 added, 0 replaced, 0 skipped (loaded before), 3 bad (records 3, 8, 15, passed "
       "over)"},
      {{0, 0, 0, 0, {1}},
       "f.mrc: 0 added, 0 replaced, 0 skipped (loaded before), 1 bad (record 1, passed over)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, LoadSummary("f.mrc", c.result));
}

TEST(ToolOutput, RendersHighlightsAndHotlinkPrompts) {
  // The highlight marks turn into asterisks, while of the whole hotlink only the prompt inside
  // P(...) is left.
  std::string text =
      std::string("A \x1bHcat\x1bh and ") + "\x1b\xf0\x1bLP(Smith)I(X)F(smith in AU)\x1bl\x1b\xff";
  EXPECT_EQ("A *cat* and Smith", RenderForTerminal(text, false));
  // Blank lines make four blocks here, but the one holding just a comment is not counted.
  EXPECT_EQ(3u, EstimateRecords("AN: 1\n\nAN: 2\nTI: x\n\n# c\n\nAN: 3\n", false));
}

}  // namespace
}  // namespace qdb::tools
