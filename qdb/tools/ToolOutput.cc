// ToolOutput.cc: nimbal-db's printing.
#include "qdb/tools/ToolOutput.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/Errno.h"
#include "platform/Io.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/QxUrl.h"
#include "qdb/engine/Thesaurus.h"

namespace qdb::tools {
namespace {

// Occurrences are counted without overlap, as each search resumes just past the last match. `what`
// must not be empty: with a length of 0 the position would never move on and the loop would not
// end.
std::size_t CountOf(std::string_view data, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = data.find(what); p != std::string_view::npos;
       p = data.find(what, p + what.size()))
    ++n;
  return n;
}

}  // namespace

// Nothing is parsed here, so the result is only good enough to scale a progress bar. MARC input is
// counted by marker strings, tagged input by the lines that open a record.
std::uint64_t EstimateRecords(std::string_view data, bool marc) {
  if (marc) {
    // The first byte that is not white space tells MARCXML ("<") from ISO 2709.
    std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && data[first] == '<') {
      // "<record>" and "<record " do not match the closing "</record>", so those counts stand as
      // they are. A prefixed name such as "<marc:record>" matches ":record>" in both its opening
      // and closing tag, hence the division by 2.
      return CountOf(data, "<record>") + CountOf(data, "<record ") + CountOf(data, ":record>") / 2;
    }
    return CountOf(data, "\x1e\x1d");
  }
  std::uint64_t n = 0;
  // True from the first line of a record up to the next blank line. "# note", "AN 1", "TI x", a
  // blank line, "AN 2" gives 2: the comment opens nothing, "TI x" belongs to the open record, and
  // the blank line lets "AN 2" count.
  bool in_record = false;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    // The last line may lack its line end; it then runs to the end of the data.
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    // `blank` is tested first because line[0] may only be read when the line has a character. A
    // "#" line is passed over between records but belongs to a record already open.
    if (!blank && !in_record && line[0] != '#') ++n;
    in_record = !blank && (in_record || line[0] != '#');
    pos = end + 1;
  }
  return n;
}

// `total` is an estimate, so the bar and the percentage are capped while the plain count is not:
// 250 records against an estimate of 200 draw a full bar and 100%, followed by "250/200 records".
// A total of 0 drops the bar and the "/total" part.
std::string ProgressLine(const LoadProgress& p, std::uint64_t total, bool bar) {
  char rate[64];
  // The rate comes from `written`, not from `records`, and is 0 until some time has passed, which
  // avoids a division by zero.
  double per_second = p.seconds > 0 ? static_cast<double>(p.written) / p.seconds : 0;
  std::snprintf(rate, sizeof rate, "%.0f records/s", per_second);
  std::string out;
  if (bar && total > 0) {
    constexpr int kWidth = 30;
    // Without this cap `filled` could exceed kWidth, and the count of padding spaces would turn
    // negative.
    std::uint64_t shown = p.records > total ? total : p.records;
    // Rounded down: 50 of 200 records give 50 * 30 / 200 = 7 marks, beside 25%.
    int filled = static_cast<int>(shown * kWidth / total);
    out = "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%% ", static_cast<int>(shown * 100 / total));
    out += pct;
  }
  out +=
      std::to_string(p.records) + (total ? "/" + std::to_string(total) : "") + " records, " + rate;
  return out;
}

// The progress is kept in last_ even when nothing is printed, because Say and Finish draw from it
// later.
void Progress::Show(const LoadProgress& p) {
  last_ = p;
  shown_ = true;
  if (terminal_) {
    // The carriage return goes back to the start of the line, and the escape code erases what a
    // longer earlier line left behind.
    std::fprintf(out_, "\r%s\x1b[K", ProgressLine(p, total_, true).c_str());
    // Tells Say and Finish that the cursor stands at the end of an unfinished line.
    drawn_ = true;
  } else if (p.seconds - last_plain_ >= 5) {
    // last_plain_ starts at -10, so the first call passes the 5 second test even at 0 seconds.
    std::fprintf(out_, "%s\n", ProgressLine(p, total_, false).c_str());
    last_plain_ = p.seconds;
  }
  // Neither a bar nor text without a line end is sure to leave the stdio buffer without this.
  std::fflush(out_);
}

// The bar is erased, the message takes its line, and the bar is drawn again below from last_.
// Without a drawn bar the message is simply printed.
void Progress::Say(const std::string& line) {
  if (drawn_) std::fputs("\r\x1b[K", out_);
  std::fprintf(out_, "%s\n", line.c_str());
  if (drawn_ && shown_) std::fprintf(out_, "%s", ProgressLine(last_, total_, true).c_str());
  std::fflush(out_);
}

// Call it once the load is over and before any other message, so that the message starts on a
// fresh line. Without `completed` the last bar keeps its estimate and is only given its line end.
void Progress::Finish(bool completed) {
  if (completed && shown_) {
    // The estimate counts what looks like records; the end of the input is
    // the whole.
    total_ = last_.records;
    if (terminal_) {
      std::fprintf(out_, "\r%s\x1b[K", ProgressLine(last_, total_, true).c_str());
      // The bar just drawn needs the line end written below.
      drawn_ = true;
    } else if (last_plain_ != last_.seconds) {
      // Skipped when the last plain line was printed at this same time, so the final progress is
      // not shown twice.
      std::fprintf(out_, "%s\n", ProgressLine(last_, total_, false).c_str());
    }
  }
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
  std::fflush(out_);
}

// The parts about content keys and bad records appear only when there are any. With records 7 and
// 12 bad, the text ends "2 bad (records 7, 12, passed over)".
std::string LoadSummary(const std::string& file, const LoadResult& result) {
  std::string text = file + ": " + std::to_string(result.added) + " added, " +
                     std::to_string(result.replaced) + " replaced, " +
                     std::to_string(result.skipped) + " skipped (loaded before)";
  if (result.content_keyed) {
    text += ", " + std::to_string(result.content_keyed) +
            " without accession number (keyed by their content)";
  }
  if (!result.bad.empty()) {
    text += ", " + std::to_string(result.bad.size()) + " bad (record";
    text += result.bad.size() == 1 ? " " : "s ";
    for (std::size_t i = 0; i < result.bad.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(result.bad[i]);
    }
    text += ", passed over)";
  }
  return text;
}

// Every figure is collected before the first line is printed, so a failure yields one message on
// stderr and no half report. The message is printed here; the caller only needs the result.
bool PrintInfo(Database& db) {
  std::uint64_t records = 0, bytes = 0, terms = 0, thesaurus = 0;
  std::vector<GuideTopic> topics;
  Status s = db.CountRecords(&records);
  if (s.ok()) s = db.Sizes(&bytes, &terms);
  if (s.ok()) s = CountTerms(db, &thesaurus);
  if (s.ok()) s = GuideTopics(db, &topics);
  if (!s.ok()) {
    std::fprintf(stderr, "nimbal-db: %s\n", s.message().c_str());
    return false;
  }
  // Term counts by field name, taken with one grouped query rather than one query per field.
  std::map<std::string, std::uint64_t> per_field;
  Statement q;
  s = db.connection().Prepare("SELECT field, count(*) FROM terms GROUP BY field", &q);
  while (s.ok() && q.Step()) per_field[q.Text(0)] = static_cast<std::uint64_t>(q.Int(1));
  // Step only says whether there is a row, so an error that ended the loop early has to be asked
  // for here.
  if (s.ok()) s = q.Done();
  if (!s.ok()) {
    std::fprintf(stderr, "nimbal-db: %s\n", s.message().c_str());
    return false;
  }
  std::printf("Database %s\n", db.Id().c_str());
  for (const auto& [name, value] : db.items())
    std::printf("  %-20s %s\n", name.c_str(), value.c_str());
  std::printf("Fields:\n");
  for (const Field& f : db.fields().all()) {
    std::string members;
    // Joins the members with commas, "TI,AB" for example; a field without members leaves the text
    // empty and prints no " members ".
    for (const std::string& m : f.members) members += (members.empty() ? "" : ",") + m;
    std::string terms_text;
    if (!f.IsSet() && f.index_type != kIndexNone)
      terms_text = " terms " + std::to_string(per_field[f.short_name]);
    std::printf("  %-8s %-28s index %d flags 0x%05x%s%s%s\n", f.short_name.c_str(),
                f.long_name.c_str(), f.index_type, f.flags, terms_text.c_str(),
                members.empty() ? "" : " members ", members.c_str());
  }
  std::printf("Records:         %llu\n", static_cast<unsigned long long>(records));
  std::printf("Index terms:     %llu\n", static_cast<unsigned long long>(terms));
  std::printf("Thesaurus terms: %llu\n", static_cast<unsigned long long>(thesaurus));
  std::printf("Guide topics:    %zu\n", topics.size());
  std::printf("File size:       %llu bytes", static_cast<unsigned long long>(bytes));
  if (records)
    std::printf(" (%llu bytes per record)", static_cast<unsigned long long>(bytes / records));
  // Ends the size line in both cases, with or without the average, which is left out at 0 records
  // to avoid dividing by zero.
  std::printf("\n");
  return true;
}

// Two kinds of outcome are kept apart: damage found goes into `problems` and the checks go on,
// while a check that cannot be run ends the function with an error. The database must be open for
// writing, because the full-text check is an INSERT.
Status CheckDatabase(Database& db, std::vector<std::string>* problems) {
  problems->clear();
  Connection& c = db.connection();
  Statement q;
  NM_RETURN_IF_ERROR(c.Prepare("PRAGMA integrity_check", &q));
  while (q.Step()) {
    // SQLite answers with the single row "ok" when it finds nothing, else with one row per
    // problem.
    if (q.Text(0) != "ok") problems->push_back("file: " + q.Text(0));
  }
  NM_RETURN_IF_ERROR(q.Done());
  // This INSERT is the full-text module's own command form: it stores no row but compares the
  // index, and a mismatch comes back as an error, reported as a finding.
  Status fts = c.Exec("INSERT INTO fts(fts) VALUES('integrity-check')");
  if (!fts.ok()) problems->push_back("full-text index: " + fts.message());
  Statement r;
  NM_RETURN_IF_ERROR(c.Prepare("SELECT id, accession, body FROM records ORDER BY id", &r));
  while (r.Step()) {
    std::vector<StoredField> fields;
    // A body that cannot be decoded has no field names to test, so the loop goes on with the next
    // record.
    if (!Database::DecodeFields(r.View(2), &fields).ok()) {
      problems->push_back("record " + std::to_string(r.Int(0)) + ": body is damaged");
      continue;
    }
    for (const StoredField& f : fields) {
      if (!db.fields().Find(f.name)) {
        problems->push_back("record " + std::to_string(r.Int(0)) + ": unknown field " + f.name);
      }
    }
  }
  NM_RETURN_IF_ERROR(r.Done());
  Statement n;
  NM_RETURN_IF_ERROR(
      c.Prepare("SELECT count(*) FROM numbers WHERE rec NOT IN (SELECT id FROM records)", &n));
  if (n.Step() && n.Int(0) > 0)
    problems->push_back(std::to_string(n.Int(0)) + " number entries name no record");
  NM_RETURN_IF_ERROR(n.Done());
  Statement t;
  NM_RETURN_IF_ERROR(c.Prepare("SELECT count(*) FROM terms WHERE postings <= 0", &t));
  if (t.Step() && t.Int(0) > 0)
    problems->push_back(std::to_string(t.Int(0)) + " index terms without postings");
  return t.Done();
}

// The carets line up with the query because both lines are indented by two spaces. For "cat an"
// with start 4 and length 5, the length is cut to 2 and "an" is underlined.
std::string MarkError(std::string_view query, const QueryError& error) {
  std::string out = "Search error: " + error.text + "\n  " + std::string(query) + "\n  ";
  // An error at the end of the query may point past its last character; the mark then stands just
  // after the text.
  std::size_t start = error.start > query.size() ? query.size() : error.start;
  out += std::string(start, ' ');
  // An error without a length still gets one caret.
  std::size_t length = error.length == 0 ? 1 : error.length;
  if (start + length > query.size() && start < query.size()) length = query.size() - start;
  out += std::string(length, '^') + "\n";
  return out;
}

// Copies the text and acts on each escape character (27) together with the letter after it. A
// letter not handled here is dropped along with its escape, and so is a lone escape at the end.
std::string RenderForTerminal(std::string_view text, bool terminal) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != 27) {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) break;
    char code = text[++i];
    if (code == 'H')
      out += terminal ? "\x1b[1m" : "*";
    else if (code == 'h')
      out += terminal ? "\x1b[0m" : "*";
    else if (code == 'L') {
      // A hotlink runs from escape "L" to escape "l". Without the closing pair, the rest of the
      // text is dropped rather than printed as raw link data.
      std::size_t end = text.find(std::string_view("\x1bl", 2), i + 1);
      if (end == std::string_view::npos) break;
      QxUrl link;
      // A link that does not decode leaves nothing in the output.
      if (QxUrl::Decode(text.substr(i + 1, end - i - 1), &link).ok()) out += link.Body('P');
      // Leaves `i` on the closing "l"; the loop's own step then moves past it.
      i = end + 1;
    }
  }
  return out;
}

// O_EXCL makes the existence test and the creation one step, so a file made by another process in
// between is not overwritten.
Status WriteNewFile(const std::string& path, std::string_view text) {
  platform::UniqueFd fd =
      platform::OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (!fd) return Status::IoError(platform::CallFailedText("open", path, errno));
  platform::IoResult r = platform::WriteAll(fd.get(), text.data(), text.size());
  if (!r.ok()) return Status::IoError(platform::CallFailedText("write", path, r.error));
  return Status::Ok();
}

}  // namespace qdb::tools
