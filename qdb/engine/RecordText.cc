// RecordText.cc: field selection, highlighting, hotlinks and layout codes.
#include "qdb/engine/RecordText.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// Builds the display text of a record from its stored values. FetchRecord hands the stored values
// to FormatFields, which picks the fields, groups repeated values under them and passes each value
// to AppendValue for links, highlights or indentation. FormatValue takes the same path for a
// single value, and WholeRecordText later joins the finished field texts under headings. Highlight
// terms are filtered per field once, as pointers into the caller's list, so that list must outlive
// the formatting.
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

// Byte comparison, so h.word must already be folded the way ForEachWord folds text. With `prefix`,
// a text shorter than the word fails, because compare() clamps to what is there: "op" does not
// match the prefix "opera".
bool Matches(const HighlightTerm& h, const std::string& folded) {
  if (h.prefix) return folded.compare(0, h.word.size(), h.word) == 0;
  return folded == h.word;
}

using Terms = std::vector<const HighlightTerm*>;

Terms TermsFor(const Field& field, const std::vector<HighlightTerm>& highlights) {
  Terms mine;
  for (const HighlightTerm& h : highlights) {
    if (AppliesTo(h, field)) mine.push_back(&h);
  }
  return mine;
}

// Appends `value` to `out` with each word that one of `mine` matches marked.
void AppendHighlighted(std::string_view value, const Terms& mine, std::string& out) {
  if (mine.empty()) {
    out.append(value);
    return;
  }
  // End of the part of `value` already written. For "La Traviata" with the second word matching at
  // byte 3, the gap "La " is copied first, then the marked word, and `copied` becomes 11.
  std::size_t copied = 0;
  ForEachWord(value, [&](const Token& t) {
    for (const HighlightTerm* h : mine) {
      if (!Matches(*h, t.folded)) continue;
      out.append(value.substr(copied, t.start - copied));
      out += {kEsc, 'H'};
      out.append(value.substr(t.start, t.length));
      out += {kEsc, 'h'};
      copied = t.start + t.length;
      // Stops at the first matching term, so a word that several terms match is marked once.
      return;
    }
  });
  out.append(value.substr(copied));
}

bool HasHit(std::string_view value, const Terms& mine) {
  if (mine.empty()) return false;
  bool any = false;
  ForEachWord(value, [&](const Token& t) {
    // The callback has no way to end the scan, so after a hit the remaining words are passed over
    // here.
    if (any) return;
    for (const HighlightTerm* h : mine) {
      if (Matches(*h, t.folded)) {
        any = true;
        return;
      }
    }
  });
  return any;
}

// Puts the three blanks before the first line and after each LF: "a\nb" becomes "   a\n   b". A
// text ending in LF therefore ends in three blanks, and an empty text becomes just the blanks.
void AppendIndented(std::string_view text, std::string& out) {
  out += "   ";
  for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(nl + 1)) {
    out.append(text.substr(0, nl + 1));
    out += "   ";
  }
  out.append(text);
}

// Appends `body` with "(", ")" and "\\" escaped by a backslash; with
// `unquote` a double quote becomes a blank.
bool HasAny(std::string_view body, bool unquote) {
  auto has = [&](char c) { return std::memchr(body.data(), c, body.size()) != nullptr; };
  return has('(') || has(')') || has('\\') || (unquote && has('"'));
}

void AppendEscaped(std::string_view body, std::string& out, bool unquote = false) {
  // Most values hold none of them: one copy (and a few fast scans) then.
  if (!HasAny(body, unquote)) {
    out.append(body);
    return;
  }
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // Bytes that need no change are left to the pending run, which is copied in one piece when a
    // special byte or the end is reached. With `unquote`, a"(b becomes a, a blank, a backslash,
    // then (b.
    if (c != '(' && c != ')' && c != '\\' && !(unquote && c == '"')) continue;
    out.append(body.data() + run, i - run);
    run = i + 1;
    if (c == '"') {
      out.push_back(' ');
    } else {
      out.push_back('\\');
      out.push_back(c);
    }
  }
  out.append(body.data() + run, body.size() - run);
}

// The hotlink body, written straight into `out`: the QX URL parts
// P(value) I(database) F("value" in FIELD), each body escaped.
void AppendHotlinkBody(const Database& db, const Field& field, std::string_view value,
                       std::string& out) {
  // The value is written twice, and 16 covers the 15 fixed bytes around the bodies. Escapes can
  // exceed this; the string then simply grows.
  out.reserve(out.size() + 2 * value.size() + db.Id().size() + field.short_name.size() + 16);
  out += "P(";
  AppendEscaped(value, out);
  out += ")I(";
  AppendEscaped(db.Id(), out);
  out += ")F(\"";
  // The value stands inside a quoted phrase of the search here, where a double quote of its own
  // would end the phrase early. The prompt in P keeps its quotes.
  AppendEscaped(value, out, true);
  out += "\" in ";
  AppendEscaped(field.short_name, out);
  out += ')';
}

// Appends one value as FormatValue gives it; `mine` are the highlight
// terms that apply to the field.
void AppendValue(const Database& db, const Field& field, std::string_view value, unsigned markup,
                 const Terms& mine, bool indent, std::string& out) {
  if (markup == 0) {
    out.append(value);
    return;
  }
  if ((markup & kMarkupHotlinks) && field.Has(kFlagLink)) {
    // The link replaces the value, highlights and all.
    out += kSpecialOn;
    out += {kEsc, 'L'};
    AppendHotlinkBody(db, field, value, out);
    out += {kEsc, 'l'};
    out += kSpecialOff;
    return;
  }
  bool highlight = (markup & kMarkupHighlight) && !mine.empty();
  if (!indent) {
    if (highlight)
      AppendHighlighted(value, mine, out);
    else
      out.append(value);
    return;
  }
  // Highlighting runs on the value before indentation because the word offsets refer to the
  // unindented text.
  if (!highlight) return AppendIndented(value, out);
  std::string marked;
  AppendHighlighted(value, mine, marked);
  AppendIndented(marked, out);
}

// The markup bit and the field flag are tested before the database item is read. An item that is
// empty or does not start with a number gives 0 from atoi, so it means no indentation.
bool IndentsField(const Database& db, const Field& field, unsigned markup) {
  return (markup & kMarkupLayout) && field.Has(kFlagPreformat) &&
         std::atoi(db.Item("!11").c_str()) != 0;
}

}  // namespace

std::string HotlinkBody(const Database& db, const Field& field, std::string_view value) {
  std::string out;
  AppendHotlinkBody(db, field, value, out);
  return out;
}

std::string FormatValue(const Database& db, const Field& field, std::string_view value,
                        unsigned markup, const std::vector<HighlightTerm>& highlights) {
  std::string out;
  Terms mine;
  if (markup & kMarkupHighlight) mine = TermsFor(field, highlights);
  AppendValue(db, field, value, markup, mine, IndentsField(db, field, markup), out);
  return out;
}

namespace {

// The fields of `options` from the stored values of one record.
void FormatFields(const Database& db, const std::vector<StoredFieldView>& stored,
                  const FetchOptions& options, std::vector<RecordFieldText>* out) {
  // Decides both which fields appear and their order: listed fields first, then those added by
  // hits.
  std::vector<const Field*> wanted;
  bool hits = false;
  std::string list;
  // Separates the hit request from real names, since it is no field Expand could find. "TI,HITS"
  // leaves list "TI," and sets `hits`.
  for (const std::string& name : SplitList(options.field_list)) {
    if (strcasecmp(name.c_str(), "HITS") == 0 || name == "*H" || name == "*h") {
      hits = true;
    } else {
      list += name + ",";
    }
  }
  // With hits requested alone, `wanted` starts empty and just the fields with a hit are shown; the
  // default set applies when neither names nor hits were given.
  if (!list.empty()) {
    wanted = db.fields().Expand(list);
  } else if (!hits) {
    for (const Field* f : db.fields().Expand("")) {
      if (!f->Has(kFlagHidden)) wanted.push_back(f);
    }
  }
  // Each stored value's field, looked up once (repeated values of a field
  // follow each other, so the last name is tried first).
  std::vector<const Field*> owner(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    bool same = i > 0 && stored[i].name == stored[i - 1].name;
    owner[i] = same ? owner[i - 1] : db.fields().Find(stored[i].name);
  }
  if (hits) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const Field* f = owner[i];
      // A field must enter `wanted` once, because `slot` below holds a single position per field.
      // Hits are looked for whether or not the markup asks for highlighting.
      if (f && std::find(wanted.begin(), wanted.end(), f) == wanted.end() &&
          HasHit(stored[i].value, TermsFor(*f, options.highlights))) {
        wanted.push_back(f);
      }
    }
  }
  // The stored values of each wanted field, in record order: a chain of
  // value positions per field, by the field's place in the table.
  const Field* base = db.fields().all().data();
  std::vector<int> slot(db.fields().all().size(), -1);
  for (std::size_t k = 0; k < wanted.size(); ++k)
    slot[static_cast<std::size_t>(wanted[k] - base)] = static_cast<int>(k);
  std::vector<int> first(wanted.size(), -1), next(stored.size(), -1);
  // Walking backwards and pushing at the front leaves the chains in record order. For stored AU,
  // TI, AU, index 2 becomes the head of AU first, then index 0 takes its place with next[0] = 2.
  // Values of unknown or unwanted fields join no chain.
  for (std::size_t i = stored.size(); i-- > 0;) {
    if (!owner[i]) continue;
    int k = slot[static_cast<std::size_t>(owner[i] - base)];
    if (k < 0) continue;
    next[i] = first[static_cast<std::size_t>(k)];
    first[static_cast<std::size_t>(k)] = static_cast<int>(i);
  }
  out->reserve(wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    // A wanted field without a stored value gets no entry, not an empty one.
    if (first[k] < 0) continue;
    const Field* f = wanted[k];
    RecordFieldText t;
    Terms mine;
    if (options.markup & kMarkupHighlight) mine = TermsFor(*f, options.highlights);
    bool indent = IndentsField(db, *f, options.markup);
    for (int i = first[k]; i >= 0; i = next[static_cast<std::size_t>(i)]) {
      // The LF goes between values, so a single value gets none.
      if (i != first[k]) t.text.push_back('\n');
      AppendValue(db, *f, stored[static_cast<std::size_t>(i)].value, options.markup, mine, indent,
                  t.text);
    }
    t.short_name = f->short_name;
    t.long_name = f->long_name;
    out->push_back(std::move(t));
  }
}

}  // namespace

Status FetchRecord(Database& db, RecordId id, const FetchOptions& options, RecordText* out) {
  StoredRecord head;
  std::vector<RecordFieldText> fields;
  // Formatting happens inside the callback, where the stored values are at hand. The result goes
  // to a local list and `out` is filled after the read succeeded, so a failed read leaves `out` as
  // it was.
  NM_RETURN_IF_ERROR(
      db.ReadRecordFields(id, &head, [&](const std::vector<StoredFieldView>& stored) {
        FormatFields(db, stored, options, &fields);
        return Status::Ok();
      }));
  out->id = head.id;
  out->accession = std::move(head.accession);
  out->update_number = head.update_number;
  out->date_added = std::move(head.date_added);
  out->fields = std::move(fields);
  return Status::Ok();
}

std::string WholeRecordText(const RecordText& record, unsigned markup) {
  std::string out;
  for (const RecordFieldText& f : record.fields) {
    // `markup` affects the heading lines alone here. The field texts already carry whatever markup
    // FetchRecord was given, so callers should pass the same value to both.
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
