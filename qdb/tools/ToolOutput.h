// ToolOutput.h: what nimbal-db prints: the load progress line, statistics,
// check results, marked query errors and record texts for a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/Query.h"

namespace qdb::tools {

// A rough record count of an input, for the progress bar (0: unknown).
// ISO 2709 records are counted by the field terminator that ends each one
// before its record terminator, so padding terminators count for nothing.
std::uint64_t EstimateRecords(std::string_view data, bool marc);

// On a terminal a bar redrawn in place, else one plain line per call at most
// every 5 seconds. Both show records per second. Written to `out`.
class Progress {
 public:
  Progress(std::uint64_t total, bool terminal, std::FILE* out = stderr)
      : total_(total), terminal_(terminal), out_(out) {}
  void Show(const LoadProgress& p);
  // A line of its own (a damaged record passed over), above the bar.
  void Say(const std::string& line);
  // Ends the display. With `completed` (every record of the input read) the
  // last line shows the records read as the whole: 100%, whatever the
  // estimate was.
  void Finish(bool completed = false);

 private:
  std::uint64_t total_;
  bool terminal_;
  std::FILE* out_;
  double last_plain_ = -10;
  bool drawn_ = false;
  bool shown_ = false;  // Show was called: last_ holds its progress
  LoadProgress last_;
};

// The load's closing line: "sample.mrc: 40 added, 0 replaced, 0 skipped
// (loaded before)", then the records keyed by their content and the
// damaged ones passed over, by number.
std::string LoadSummary(const std::string& file, const LoadResult& result);

// The progress line itself (no line end); for tests.
std::string ProgressLine(const LoadProgress& p, std::uint64_t total, bool bar);

bool PrintInfo(Database& db);
// Runs the file's own check and the engine's consistency checks; each
// finding is one line in `problems`.
Status CheckDatabase(Database& db, std::vector<std::string>* problems);

// The query, a line marking the failing part with "^", and the reason.
std::string MarkError(std::string_view query, const QueryError& error);

// Record text with highlights shown (bold on a terminal, *word* otherwise),
// hotlinks reduced to their prompt and other escape codes removed.
std::string RenderForTerminal(std::string_view text, bool terminal);

// Writes `text` to the new file `path` (mode 0644); an existing file is
// left alone and gives an error, as does a short write.
Status WriteNewFile(const std::string& path, std::string_view text);

}  // namespace qdb::tools
