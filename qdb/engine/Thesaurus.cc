// Thesaurus.cc: thesaurus loading and lookups.
#include "qdb/engine/Thesaurus.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// Turns tagged text or a heading field into thesaurus entries, stores them in the database and
// answers lookups on them. ParseTaggedThesaurus or EntriesFromHeadings fills the entry list,
// LoadThesaurus replaces the stored thesaurus with it in one transaction, and the functions after
// that only read. The ids given during a load tie the tables together, so an id from LookupTerm
// serves RelatedTerms and NarrowerTree until the next load. Relations are stored under the codes
// chosen here; NarrowerTree and PermutedTerms spell 'NT' and 'USE' out in their SQL, so a changed
// code must change there too.
const char* RelationCode(Relation r) {
  switch (r) {
    case Relation::kBroader:
      return "BT";
    case Relation::kNarrower:
      return "NT";
    case Relation::kRelated:
      return "RT";
    case Relation::kUsedFor:
      return "UF";
    case Relation::kUse:
      return "USE";
  }
  return "";
}

}  // namespace

// Reads line by line into one current entry, which a blank line or the end of the text moves to
// the list. Both lists are emptied first; after an error they still hold what was read before the
// bad line.
Status ParseTaggedThesaurus(std::string_view text, const std::string& name,
                            std::vector<ThesaurusEntry>* entries,
                            std::vector<Subheading>* subheadings) {
  entries->clear();
  subheadings->clear();
  ThesaurusEntry current;
  bool open = false;
  int line_no = 0;
  // Does nothing when no entry is open, so several blank lines in a row, or blank lines around
  // SUBHEADING lines, make no empty entries.
  auto close = [&]() -> Status {
    if (!open) return Status::Ok();
    if (current.term.empty())
      return Status::Invalid(name + " line " + std::to_string(line_no) + ": entry without TERM");
    entries->push_back(std::move(current));
    current = ThesaurusEntry();
    open = false;
    return Status::Ok();
  };
  std::size_t pos = 0;
  // The test is <= so that the end of the text is handled like a line end. With "TERM: a" and no
  // LF, pos becomes 8 after the only line, past the size of 7, and the loop stops; with an LF, one
  // more empty line is read, which closes the entry.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // CleanValue also turns the CR of a CRLF line end into a blank and trims it, so such a line
    // still counts as blank.
    std::string line = CleanValue(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (line.empty()) {
      NM_RETURN_IF_ERROR(close());
      continue;
    }
    // A comment line is skipped without closing the entry, so it may stand between the lines of
    // one entry.
    if (line[0] == '#') continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      return Status::Invalid(name + " line " + std::to_string(line_no) +
                             ": expected \"TAG: value\"");
    }
    std::string tag = line.substr(0, colon);
    std::string value = CleanValue(line.substr(colon + 1));
    auto bad = [&](const std::string& why) {
      return Status::Invalid(name + " line " + std::to_string(line_no) + ": " + why);
    };
    if (value.empty()) return bad("empty value");
    // Subheadings go to their own list and neither open nor close an entry. The name may have
    // several words: "0 2 DT drug therapy" gives level 0, type 2, abbreviation "DT" and the name
    // "drug therapy".
    if (tag == "SUBHEADING") {
      Subheading s;
      std::vector<std::string> w = SplitList(value, ' ');
      if (w.size() < 4) return bad("expected SUBHEADING: level type abbreviation name");
      s.level = std::atoi(w[0].c_str());
      s.type = std::atoi(w[1].c_str());
      if (s.level < 0 || s.level > 9) return bad("subheading level must be 0 to 9");
      s.abbreviation = w[2];
      for (std::size_t i = 3; i < w.size(); ++i) s.name += (i > 3 ? " " : "") + w[i];
      subheadings->push_back(std::move(s));
      continue;
    }
    // Set for any other tag, so TERM need not come first in its entry; close() reports an entry
    // that never got one.
    open = true;
    if (tag == "TERM") {
      if (!current.term.empty()) return bad("second TERM in one entry");
      current.term = value;
    } else if (tag == "BT")
      current.broader.push_back(value);
    else if (tag == "NT")
      current.narrower.push_back(value);
    else if (tag == "RT")
      current.related.push_back(value);
    else if (tag == "UF")
      current.used_for.push_back(value);
    else if (tag == "SN")
      current.notes.emplace_back("Scope Note", value);
    else if (tag == "TN")
      current.tree.push_back(value);
    else if (tag == "FIELD")
      current.search_field = value;
    else
      return bad("unknown tag \"" + tag.substr(0, 20) + "\"");
  }
  return close();
}

// Appends to the list without emptying it, unlike ParseTaggedThesaurus, so the headings of several
// fields can be gathered by repeated calls.
Status EntriesFromHeadings(Database& db, const std::string& field,
                           std::vector<ThesaurusEntry>* entries) {
  const Field* f = db.fields().Find(field);
  if (!f || f->index_type != kIndexHeadings)
    return Status::Invalid(field + " is not a heading field of this database");
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT display FROM terms WHERE field=? ORDER BY term", &q));
  q.Bind(1, f->short_name);
  while (q.Step()) {
    ThesaurusEntry e;
    e.term = q.Text(0);
    while (!e.term.empty() && (e.term.back() == '.' || e.term.back() == ',')) e.term.pop_back();
    if (e.term.empty()) continue;
    e.search_field = f->short_name;
    // Only the last subdivision is cut: "Heart -- Diseases -- Therapy" gets the broader term
    // "Heart -- Diseases". A separator at offset 0 is passed over, as the broader term would be
    // empty.
    std::size_t cut = e.term.rfind(" -- ");
    if (cut != std::string::npos && cut > 0) e.broader.push_back(e.term.substr(0, cut));
    entries->push_back(std::move(e));
  }
  return q.Done();
}

// Entries may name each other in any order, since a term mentioned before its own entry gets a row
// at once and that row is found again later. Any error returns before Commit.
Status LoadThesaurus(Database& db, const std::vector<ThesaurusEntry>& entries,
                     const std::vector<Subheading>& subheadings) {
  Connection& c = db.connection();
  Transaction t(c);
  NM_RETURN_IF_ERROR(t.Begin());
  NM_RETURN_IF_ERROR(
      c.Exec("DELETE FROM thes_terms; DELETE FROM thes_notes; DELETE FROM thes_rel; "
             "DELETE FROM thes_tree; DELETE FROM subheadings; DELETE FROM permuted;"));
  Statement add_term, find_term, add_note, add_rel, add_tree, add_word, add_sub, set_pref;
  NM_RETURN_IF_ERROR(c.Prepare(
      "INSERT INTO thes_terms(term, norm, search_field, preferred) VALUES(?,?,?,?)", &add_term));
  NM_RETURN_IF_ERROR(c.Prepare("SELECT id FROM thes_terms WHERE norm=?", &find_term));
  NM_RETURN_IF_ERROR(
      c.Prepare("UPDATE thes_terms SET preferred=1, search_field=? WHERE id=?", &set_pref));
  NM_RETURN_IF_ERROR(c.Prepare(
      "INSERT OR IGNORE INTO thes_notes(term_id, seq, label, text) VALUES(?,?,?,?)", &add_note));
  NM_RETURN_IF_ERROR(c.Prepare(
      "INSERT OR IGNORE INTO thes_rel(from_id, kind, to_id, seq) VALUES(?,?,?,?)", &add_rel));
  NM_RETURN_IF_ERROR(
      c.Prepare("INSERT OR IGNORE INTO thes_tree(position, term_id) VALUES(?,?)", &add_tree));
  NM_RETURN_IF_ERROR(
      c.Prepare("INSERT OR IGNORE INTO permuted(word, term_id) VALUES(?,?)", &add_word));
  NM_RETURN_IF_ERROR(c.Prepare(
      "INSERT INTO subheadings(level, seq, type, abbreviation, name) VALUES(?,?,?,?,?)", &add_sub));

  std::string default_field = db.Item("thesaurus.field");
  if (default_field.empty()) default_field = "SU";
  // Runs on over the whole load, so sorting by it gives the relations of a term in load order.
  std::int64_t seq = 0;
  // Gives the id of a term, adding it (preferred or as a lead-in) when new.
  auto id_of = [&](const std::string& term, bool preferred, const std::string& field,
                   std::int64_t* id) -> Status {
    // Terms are matched by their folded key, so "Heart-Attack" and "heart attack" share one row,
    // and the spelling loaded first is kept. A term of punctuation alone has an empty key and
    // fails the load.
    std::string norm = HeadingKey(term);
    if (norm.empty()) return Status::Invalid("thesaurus term \"" + term + "\" has no words");
    find_term.Bind(1, norm);
    if (find_term.Step()) {
      *id = find_term.Int(0);
      find_term.Reset();
      // Raises a row first added as a lead-in once the term turns up as an entry. Nothing here
      // lowers the flag again, so the order of entries does not matter.
      if (preferred) {
        set_pref.Bind(1, field).Bind(2, *id);
        return set_pref.Run();
      }
      return Status::Ok();
    }
    NM_RETURN_IF_ERROR(find_term.Done());
    find_term.Reset();
    add_term.Bind(1, term).Bind(2, norm).Bind(3, field).Bind(4, std::int64_t{preferred ? 1 : 0});
    NM_RETURN_IF_ERROR(add_term.Run());
    *id = c.LastRowId();
    // The words are collected first because the visitor returns nothing and could not pass an
    // add_word error to the caller. This runs only for a new row; a known term already has its
    // words.
    for (const Token& w : [&] {
           std::vector<Token> v;
           ForEachWord(term, [&](const Token& t) { v.push_back(t); });
           return v;
         }()) {
      add_word.Bind(1, w.folded).Bind(2, *id);
      NM_RETURN_IF_ERROR(add_word.Run());
    }
    return Status::Ok();
  };
  auto relate = [&](std::int64_t a, Relation r, std::int64_t b) -> Status {
    // Two spellings with the same key have the same id, such as the term "Heart" with UF "HEART";
    // a term must not be related to itself.
    if (a == b) return Status::Ok();
    add_rel.Bind(1, a).Bind(2, RelationCode(r)).Bind(3, b).Bind(4, ++seq);
    return add_rel.Run();
  };
  for (const ThesaurusEntry& e : entries) {
    std::string field = e.search_field.empty() ? default_field : e.search_field;
    std::int64_t id = 0;
    NM_RETURN_IF_ERROR(id_of(e.term, true, field, &id));
    std::int64_t note_seq = 0;
    for (const auto& [label, text] : e.notes) {
      add_note.Bind(1, id).Bind(2, ++note_seq).Bind(3, label).Bind(4, text);
      NM_RETURN_IF_ERROR(add_note.Run());
    }
    for (const std::string& p : e.tree) {
      add_tree.Bind(1, p).Bind(2, id);
      NM_RETURN_IF_ERROR(add_tree.Run());
    }
    struct Pair {
      const std::vector<std::string>* list;
      Relation there, back;
      bool preferred;
    };
    // Each row names a list, the relation from the entry to the listed term, the relation back,
    // and whether the listed term is preferred. Only used-for names stay lead-ins.
    const Pair pairs[] = {{&e.broader, Relation::kBroader, Relation::kNarrower, true},
                          {&e.narrower, Relation::kNarrower, Relation::kBroader, true},
                          {&e.related, Relation::kRelated, Relation::kRelated, true},
                          {&e.used_for, Relation::kUsedFor, Relation::kUse, false}};
    for (const Pair& p : pairs) {
      for (const std::string& other : *p.list) {
        std::int64_t o = 0;
        // Asked for as not preferred, so that a used-for name which is already a preferred term
        // keeps its flag; the other three lists set it just below.
        NM_RETURN_IF_ERROR(id_of(other, false, field, &o));
        if (p.preferred) {
          set_pref.Bind(1, field).Bind(2, o);
          NM_RETURN_IF_ERROR(set_pref.Run());
        }
        // Both directions are written here, so a source that states only one side is enough. If it
        // states both, the same pairs are written again, which is why add_rel is an INSERT OR
        // IGNORE.
        NM_RETURN_IF_ERROR(relate(id, p.there, o));
        NM_RETURN_IF_ERROR(relate(o, p.back, id));
      }
    }
  }
  // Counts within each level from 1, so the subheadings of a level keep their input order even
  // when levels are mixed.
  std::map<int, std::int64_t> sub_seq;
  int levels = 0;
  for (const Subheading& s : subheadings) {
    add_sub.Bind(1, std::int64_t{s.level})
        .Bind(2, ++sub_seq[s.level])
        .Bind(3, std::int64_t{s.type});
    add_sub.Bind(4, s.abbreviation).Bind(5, s.name);
    NM_RETURN_IF_ERROR(add_sub.Run());
    // One more than the highest level used, not the number of levels present: levels 0 and 2 give
    // 3, and no subheadings give 0.
    levels = std::max(levels, s.level + 1);
  }
  NM_RETURN_IF_ERROR(db.SetItem("subheading.levels", std::to_string(levels)));
  return t.Commit();
}

// A term that is not there is no error: the status is then that of the finished query, found stays
// false and out is left as it was. Callers must test both.
Status LookupTerm(Database& db, std::string_view text, TermInfo* out, bool* found) {
  *found = false;
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "SELECT id, term, preferred, search_field FROM thes_terms WHERE norm=?", &q));
  // The key has to be built as in LoadThesaurus, or stored terms would not match. Text without
  // words gives an empty key, which LoadThesaurus never stores.
  q.Bind(1, HeadingKey(text));
  if (!q.Step()) return q.Done();
  *found = true;
  *out = TermInfo();
  out->id = q.Int(0);
  out->term = q.Text(1);
  out->preferred = q.Int(2) != 0;
  out->search_field = q.Text(3);
  Statement n;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "SELECT label, text FROM thes_notes WHERE term_id=? ORDER BY seq", &n));
  n.Bind(1, out->id);
  while (n.Step()) out->notes.emplace_back(n.Text(0), n.Text(1));
  NM_RETURN_IF_ERROR(n.Done());
  Statement t;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "SELECT position FROM thes_tree WHERE term_id=? ORDER BY position", &t));
  t.Bind(1, out->id);
  while (t.Step()) out->tree.push_back(t.Text(0));
  return t.Done();
}

Status RelatedTerms(Database& db, std::int64_t id, Relation kind, std::vector<std::string>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT t.term FROM thes_rel r JOIN thes_terms t ON t.id = r.to_id "
                              "WHERE r.from_id=? AND r.kind=? ORDER BY r.seq",
                              &q));
  q.Bind(1, id).Bind(2, RelationCode(kind));
  while (q.Step()) out->push_back(q.Text(0));
  return q.Done();
}

// Works in one of two ways. A term with tree positions is answered from the tree alone, even if
// nothing lies below it; the narrower relation is followed only when it has no position.
Status NarrowerTree(Database& db, std::int64_t id, std::vector<std::string>* out) {
  out->clear();
  Statement positions;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT position FROM thes_tree WHERE term_id=?", &positions));
  positions.Bind(1, id);
  std::vector<std::string> mine;
  while (positions.Step()) mine.push_back(positions.Text(0));
  NM_RETURN_IF_ERROR(positions.Done());
  // A term may stand at several positions, or below two of the starting ones; it is listed where
  // it is met first.
  std::set<std::string> seen;
  if (!mine.empty()) {
    Statement below;
    NM_RETURN_IF_ERROR(db.connection().Prepare(
        "SELECT t.term FROM thes_tree p JOIN thes_terms t ON t.id = p.term_id "
        "WHERE p.position > ? AND p.position < ? ORDER BY p.position",
        &below));
    for (const std::string& p : mine) {
      // The two bounds enclose just the positions that continue with a dot: for "F04.096" they
      // take in "F04.096.628" at any depth, but neither "F04.096" itself nor "F04.0961".
      below.Bind(1, p + ".").Bind(2, p + "/");  // "/" sorts right after "."
      while (below.Step()) {
        std::string term = below.Text(0);
        if (seen.insert(term).second) out->push_back(term);
      }
      NM_RETURN_IF_ERROR(below.Done());
      below.Reset();
    }
    return Status::Ok();
  }
  // No tree positions: follow the narrower relation, breadth first, bounded.
  std::vector<std::int64_t> queue{id};
  // Holds the starting term too, so a loop such as a NT b, b NT a ends and the term is not listed
  // below itself.
  std::set<std::int64_t> visited{id};
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT t.id, t.term FROM thes_rel r JOIN thes_terms t ON t.id = "
                              "r.to_id WHERE r.from_id=? AND r.kind='NT' "
                              "ORDER BY r.seq",
                              &q));
  // Goes by index because the loop body appends to the queue. The limit is tested between terms,
  // so the children of the last one may carry the list past 10000.
  for (std::size_t i = 0; i < queue.size() && out->size() < 10000; ++i) {
    q.Bind(1, queue[i]);
    while (q.Step()) {
      std::int64_t child = q.Int(0);
      if (!visited.insert(child).second) continue;
      queue.push_back(child);
      out->push_back(q.Text(1));
    }
    NM_RETURN_IF_ERROR(q.Done());
    q.Reset();
  }
  return Status::Ok();
}

Status Subheadings(Database& db, int level, std::vector<Subheading>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "SELECT type, abbreviation, name FROM subheadings WHERE level=? ORDER BY seq", &q));
  q.Bind(1, std::int64_t{level});
  while (q.Step()) out->push_back({level, static_cast<int>(q.Int(0)), q.Text(1), q.Text(2)});
  return q.Done();
}

// The value was stored by LoadThesaurus, so valid levels run from 0 to one less than this; a level
// in between may have no subheadings. Empty text reads as 0.
Status SubheadingLevels(Database& db, int* levels) {
  *levels = std::atoi(db.Item("subheading.levels").c_str());
  return Status::Ok();
}

// Lead-in terms have rows in thes_terms as well, so they are counted with the preferred ones.
Status CountTerms(Database& db, std::uint64_t* count) {
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare("SELECT count(*) FROM thes_terms", &q));
  if (!q.Step()) return q.Done();
  *count = static_cast<std::uint64_t>(q.Int(0));
  return Status::Ok();
}

// Backward gives the nearest word first, in descending order. Since forward includes the starting
// word and backward does not, two calls from "heart" make a window without a repeat. An empty
// start lists from the first word forward and nothing backward.
Status PermutedWords(Database& db, std::string_view from, bool forward, std::size_t limit,
                     std::vector<std::string>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      forward ? "SELECT DISTINCT word FROM permuted WHERE word >= ? ORDER BY word ASC LIMIT ?"
              : "SELECT DISTINCT word FROM permuted WHERE word < ? ORDER BY word DESC LIMIT ?",
      &q));
  q.Bind(1, HeadingKey(from)).Bind(2, static_cast<std::int64_t>(limit));
  while (q.Step()) out->push_back(q.Text(0));
  return q.Done();
}

// For a lead-in used for several terms, the inner query picks the relation loaded first. A term
// without a USE relation yields NULL there, which becomes an empty string.
Status PermutedTerms(Database& db, std::string_view word, std::vector<PermutedTerm>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(
      "SELECT t.term, (SELECT u.term FROM thes_rel r JOIN thes_terms u ON u.id = r.to_id "
      "                WHERE r.from_id = t.id AND r.kind = 'USE' ORDER BY r.seq LIMIT 1) "
      "FROM permuted p JOIN thes_terms t ON t.id = p.term_id WHERE p.word = ? ORDER BY t.norm",
      &q));
  // Expects one word: FoldWord joins several without a blank, so "x-ray" becomes "xray" and would
  // not match the stored words "x" and "ray".
  q.Bind(1, FoldWord(word));
  while (q.Step()) out->push_back({q.Text(0), q.IsNull(1) ? std::string() : q.Text(1)});
  return q.Done();
}

}  // namespace qdb
