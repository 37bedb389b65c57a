// RecordText.cc: field selection, highlighting, hotlinks and layout codes.
#include "qdb/engine/RecordText.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "qdb/engine/QxUrl.h"
#include "qdb/engine/Text.h"

namespace qdb {
namespace {

constexpr char kEsc = 27;
const std::string kSpecialOn = std::string{kEsc, static_cast<char>(240)};
const std::string kSpecialOff = std::string{kEsc, static_cast<char>(255)};

bool AppliesTo(const HighlightTerm& h, const Field& field) {
  if (h.fields.empty()) return true;
  for (const std::string& f : h.fields) {
    if (strcasecmp(f.c_str(), field.short_name.c_str()) == 0) return true;
  }
  return false;
}

bool Matches(const HighlightTerm& h, const std::string& folded) {
  if (h.prefix) return folded.compare(0, h.word.size(), h.word) == 0;
  return folded == h.word;
}

std::string Highlight(const Field& field, std::string_view value, const std::vector<HighlightTerm>& highlights,
                      bool* any) {
  std::vector<const HighlightTerm*> mine;
  for (const HighlightTerm& h : highlights) {
    if (AppliesTo(h, field)) mine.push_back(&h);
  }
  *any = false;
  if (mine.empty()) return std::string(value);
  std::string out;
  std::size_t copied = 0;
  ForEachWord(value, [&](const Token& t) {
    for (const HighlightTerm* h : mine) {
      if (!Matches(*h, t.folded)) continue;
      out.append(value.substr(copied, t.start - copied));
      out += {kEsc, 'H'};
      out.append(value.substr(t.start, t.length));
      out += {kEsc, 'h'};
      copied = t.start + t.length;
      *any = true;
      return;
    }
  });
  out.append(value.substr(copied));
  return out;
}

bool HasHit(const Field& field, std::string_view value, const std::vector<HighlightTerm>& highlights) {
  bool any = false;
  Highlight(field, value, highlights, &any);
  return any;
}

std::string Indent(std::string_view text) {
  std::string out = "   ";
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += "   ";
  }
  return out;
}

}  // namespace

std::string HotlinkBody(const Database& db, const Field& field, std::string_view value) {
  QxUrl url;
  url.Add('P', value);
  url.Add('I', db.Id());
  std::string search = "\"";
  for (char c : value) search.push_back(c == '"' ? ' ' : c);
  search += "\" in " + field.short_name;
  url.Add('F', search);
  return url.Encode();
}

std::string FormatValue(const Database& db, const Field& field, std::string_view value, unsigned markup,
                        const std::vector<HighlightTerm>& highlights) {
  if (markup == 0) return std::string(value);
  std::string text(value);
  if (markup & kMarkupHighlight) {
    bool any = false;
    text = Highlight(field, value, highlights, &any);
  }
  if ((markup & kMarkupHotlinks) && field.Has(kFlagLink)) {
    text = kSpecialOn + std::string{kEsc, 'L'} + HotlinkBody(db, field, value) + std::string{kEsc, 'l'} +
           kSpecialOff;
  } else if ((markup & kMarkupLayout) && field.Has(kFlagPreformat) && std::atoi(db.Item("!11").c_str()) != 0) {
    text = Indent(text);
  }
  return text;
}

Status FetchRecord(Database& db, RecordId id, const FetchOptions& options, RecordText* out) {
  StoredRecord stored;
  NM_RETURN_IF_ERROR(db.ReadRecord(id, &stored));
  out->id = stored.id;
  out->accession = stored.accession;
  out->update_number = stored.update_number;
  out->date_added = stored.date_added;
  out->fields.clear();

  std::vector<const Field*> wanted;
  bool hits = false;
  std::string list;
  for (const std::string& name : SplitList(options.field_list)) {
    if (strcasecmp(name.c_str(), "HITS") == 0 || name == "*H" || name == "*h") {
      hits = true;
    } else {
      list += name + ",";
    }
  }
  if (!list.empty()) {
    wanted = db.fields().Expand(list);
  } else if (!hits) {
    for (const Field* f : db.fields().Expand("")) {
      if (!f->Has(kFlagHidden)) wanted.push_back(f);
    }
  }
  if (hits) {
    for (const StoredField& v : stored.fields) {
      const Field* f = db.fields().Find(v.name);
      if (f && std::find(wanted.begin(), wanted.end(), f) == wanted.end() && HasHit(*f, v.value, options.highlights)) {
        wanted.push_back(f);
      }
    }
  }
  for (const Field* f : wanted) {
    RecordFieldText t;
    bool present = false;
    for (const StoredField& v : stored.fields) {
      if (strcasecmp(v.name.c_str(), f->short_name.c_str()) != 0) continue;
      if (present) t.text.push_back('\n');
      t.text += FormatValue(db, *f, v.value, options.markup, options.highlights);
      present = true;
    }
    if (!present) continue;
    t.short_name = f->short_name;
    t.long_name = f->long_name;
    out->fields.push_back(std::move(t));
  }
  return Status::Ok();
}

std::string WholeRecordText(const RecordText& record, unsigned markup) {
  std::string out;
  for (const RecordFieldText& f : record.fields) {
    if (markup & kMarkupHeadings) {
      out += std::string{kEsc, 'E'} + f.long_name + std::string{kEsc, 'e'} + "\n";
    } else {
      out += f.long_name + ":\n";
    }
    out += f.text + "\n";
  }
  return out;
}

}  // namespace qdb
