// MarcThesaurus.cc: thesaurus entries from MARC 21 authority records.
// Kept apart from Thesaurus.cc so that programs that only read databases
// do not link the MARC reader and its libraries.
#include "qdb/engine/MarcReader.h"
#include "qdb/engine/Text.h"
#include "qdb/engine/Thesaurus.h"

namespace qdb {
namespace {

// Joins the subfields in record order and strips trailing periods and commas from each piece, so
// $a "Cats," $x "Behavior." gives "Cats -- Behavior". Subdivisions v, x, y and z take " -- " and
// other subfields a blank. A field whose pieces all come out empty gives an empty string, which
// the callers must test.
std::string Heading(const MarcField& f) {
  std::string out;
  for (const auto& [code, text] : f.subfields) {
    if (code == 'w' || code == 'i' || code == '0' || code == '6' || code == '8' || code == '5')
      continue;
    std::string piece = CleanValue(text);
    while (!piece.empty() && (piece.back() == '.' || piece.back() == ',')) piece.pop_back();
    if (piece.empty()) continue;
    if (!out.empty())
      out += (code == 'v' || code == 'x' || code == 'y' || code == 'z') ? " -- " : " ";
    out += piece;
  }
  return out;
}

// Takes the first subfield with this code; a missing one and an empty one both give "".
std::string Subfield(const MarcField& f, char code) {
  for (const auto& [c, t] : f.subfields) {
    if (c == code) return t;
  }
  return {};
}

}  // namespace

Status ThesaurusFromMarc(MarcReader& reader, std::vector<ThesaurusEntry>* entries) {
  entries->clear();
  while (true) {
    MarcRecord rec;
    bool end = false;
    NM_RETURN_IF_ERROR(reader.Next(&rec, &end));
    if (end) return Status::Ok();
    ThesaurusEntry e;
    for (const MarcField& f : rec.fields) {
      if (f.tag.size() != 3 || f.IsControl()) continue;
      char group = f.tag[0];
      // The first 1XX field with a non-empty heading names the entry; later ones match no branch
      // and are dropped.
      if (group == '1' && e.term.empty()) {
        e.term = Heading(f);
      } else if (group == '4') {
        std::string h = Heading(f);
        if (!h.empty()) e.used_for.push_back(h);
      } else if (group == '5') {
        std::string h = Heading(f);
        if (h.empty()) continue;
        // Only the first byte of $w decides: "g" is broader, "h" narrower, and another value or no
        // $w at all is related.
        std::string w = Subfield(f, 'w');
        if (!w.empty() && w[0] == 'g')
          e.broader.push_back(h);
        else if (!w.empty() && w[0] == 'h')
          e.narrower.push_back(h);
        else
          e.related.push_back(h);
      } else if (f.tag == "680" || f.tag == "667") {
        std::string note;
        for (const auto& [c, t] : f.subfields) {
          if (c == 'i' || c == 'a' || c == 't') note += (note.empty() ? "" : " ") + CleanValue(t);
        }
        if (!note.empty()) e.notes.emplace_back(f.tag == "680" ? "Scope Note" : "Note", note);
      } else if (f.tag == "053" || f.tag == "083") {
        std::string cls = CleanValue(Subfield(f, 'a'));
        if (!cls.empty()) e.tree.push_back(cls);
      }
    }
    // One such record ends the whole call; *entries then still holds the entries of the records
    // before it.
    if (e.term.empty())
      return Status::Invalid(reader.Where() + ": authority record without a 1XX heading");
    entries->push_back(std::move(e));
  }
}

}  // namespace qdb
