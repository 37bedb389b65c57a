// tool_output_test.cc: what nimbal-db prints for errors, progress and records.
#include <gtest/gtest.h>

#include "qdb/tools/ToolOutput.h"

namespace qdb::tools {
namespace {

TEST(ToolOutput, MarksTheFailingPartOfAQuery) {
  EXPECT_EQ("Search error: AND needs a search term after it\n  cat AND\n      ^^^\n",
            MarkError("cat AND", {"AND needs a search term after it", 4, 3}));
  EXPECT_EQ("Search error: A search term is missing\n  \n  ^\n",
            MarkError("", {"A search term is missing", 0, 0}));
}

TEST(ToolOutput, ProgressShowsABarOnATerminalAndRecordsPerSecond) {
  LoadProgress p{50, 40, 2.0};
  EXPECT_EQ("[###############               ]  50% 50/100 records, 20 records/s",
            ProgressLine(p, 100, true));
  EXPECT_EQ("50 records, 20 records/s", ProgressLine(p, 0, false));
}

TEST(ToolOutput, RendersHighlightsAndHotlinkPrompts) {
  std::string text =
      std::string("A \x1bHcat\x1bh and ") + "\x1b\xf0\x1bLP(Smith)I(X)F(smith in AU)\x1bl\x1b\xff";
  EXPECT_EQ("A *cat* and Smith", RenderForTerminal(text, false));
  EXPECT_EQ(3u, EstimateRecords("AN: 1\n\nAN: 2\nTI: x\n\n# c\n\nAN: 3\n", false));
}

}  // namespace
}  // namespace qdb::tools
