// Guide.cc: guide parsing and storage.
#include "qdb/engine/Guide.h"

#include <cstdlib>

#include "qdb/engine/FieldTable.h"
#include "qdb/engine/Text.h"

namespace qdb {

// Turns guide text into numbered topics and keeps them in the guide table. ParseGuide works in
// memory: a header line opens a topic, the lines after it gather in that topic, and the texts are
// cleaned once all lines are in. LoadGuide swaps the stored guide for such a list, and two readers
// fetch all topics or a single one.
Status ParseGuide(std::string_view text, const std::string& name, std::vector<GuideTopic>* topics) {
  topics->clear();
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++line_no;
    if (line.substr(0, 3) == "@@ ") {
      std::vector<std::string> w = SplitList(line.substr(3), ' ');
      if (w.size() < 2)
        return Status::Invalid(name + " line " + std::to_string(line_no) +
                               ": expected \"@@ TYPE TITLE\"");
      char* stop = nullptr;
      long type = std::strtol(w[0].c_str(), &stop, 10);
      // SplitList drops empty pieces, so a zero at stop means the whole word was a number: "12x"
      // stops at the x and is refused.
      if (*stop || type < 0 || type > 255) {
        return Status::Invalid(name + " line " + std::to_string(line_no) +
                               ": topic type must be 0 to 255");
      }
      GuideTopic t;
      t.number = static_cast<int>(topics->size()) + 1;
      t.type = static_cast<int>(type);
      // Rejoining with single blanks shortens any run of blanks inside the title.
      for (std::size_t i = 1; i < w.size(); ++i) t.title += (i > 1 ? " " : "") + w[i];
      topics->push_back(std::move(t));
      continue;
    }
    if (topics->empty()) {
      // Blank and # lines are dropped only here; once a topic is open they belong to its text. The
      // blank test comes first, so line[0] is not read from an empty line.
      if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
      return Status::Invalid(name + " line " + std::to_string(line_no) +
                             ": text before the first topic");
    }
    std::string& body = topics->back().text;
    body.append(line);
    body.push_back('\n');
  }
  for (GuideTopic& t : *topics) t.text = CleanValue(t.text);
  return Status::Ok();
}

Status LoadGuide(Database& db, const std::vector<GuideTopic>& topics) {
  Transaction t(db.connection());
  NM_RETURN_IF_ERROR(t.Begin());
  // The delete and the inserts share one transaction, so the new guide takes the old one's place
  // at Commit.
  NM_RETURN_IF_ERROR(db.connection().Exec("DELETE FROM guide"));
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("INSERT INTO guide(num, type, title, text) VALUES(?,?,?,?)", &q));
  for (const GuideTopic& g : topics) {
    q.Bind(1, std::int64_t{g.number})
        .Bind(2, std::int64_t{g.type})
        .Bind(3, g.title)
        .Bind(4, g.text);
    NM_RETURN_IF_ERROR(q.Run());
  }
  return t.Commit();
}

Status GuideTopics(Database& db, std::vector<GuideTopic>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT num, type, title, text FROM guide ORDER BY num", &q));
  while (q.Step())
    out->push_back({static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)), q.Text(2), q.Text(3)});
  return q.Done();
}

Status GuideTopicByNumber(Database& db, int number, GuideTopic* out) {
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT num, type, title, text FROM guide WHERE num=?", &q));
  q.Bind(1, std::int64_t{number});
  if (!q.Step()) {
    // A failed read is returned as such, so NotFound means the query ran and gave no row.
    NM_RETURN_IF_ERROR(q.Done());
    return Status::NotFound("no guide topic " + std::to_string(number));
  }
  *out = {static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)), q.Text(2), q.Text(3)};
  return Status::Ok();
}

}  // namespace qdb
