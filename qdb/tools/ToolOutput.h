// ToolOutput.h: what nimbal-db prints: the load progress line, statistics,
// check results, marked query errors and record texts for a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/Query.h"

namespace qdb::tools {

// A rough record count of an input, for the progress bar (0: unknown).
std::uint64_t EstimateRecords(std::string_view data, bool marc);

// On a terminal a bar redrawn in place, else one plain line per call at most
// every 5 seconds. Both show records per second.
class Progress {
 public:
  Progress(std::uint64_t total, bool terminal) : total_(total), terminal_(terminal) {}
  void Show(const LoadProgress& p);
  void Finish();

 private:
  std::uint64_t total_;
  bool terminal_;
  double last_plain_ = -10;
  bool drawn_ = false;
};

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

}  // namespace qdb::tools
