// www_TocMacros.cc: tables of contents: the HTML tree of a record's
// document or of the opened selection, the compact text of one level for a
// tree viewer, the neighbouring sections, and the test.
//
// Entry texts are data: they are HTML-escaped in the tree, and in the
// compact text every byte that would end an entry is written as an escape.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_RecordArray.h"
#include "coreapi/core_TableOfContents.h"
#include "user/fulltext/www_FullText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/records/www_RecordHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// Writes tables of contents by walking a core_TableOfContents, which acts as a cursor: Skipto
// moves within a level, Child goes down and Parent comes back up. Each descent must therefore be
// undone before the walk goes on. QxRecordToc and QxBetweenToc render nested HTML tables through
// TocTree, whose Level and Entry call each other; QxRecordRawToc follows a path down and lists the
// level it reaches as compact text. Neighbour steps from the current record's entry to the one
// before or after it. When the record, database or table of contents is missing, these macros emit
// an empty string.
constexpr const char* kTable = "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>";
// The type of an entry that stands for the text under a heading, as opposed to a heading.
constexpr int kTextBody = 2;
// Bounds both the recursion of TocTree and the path QxRecordRawToc follows.
constexpr int kMaxLevels = 32;

prString Str(const std::string& s) { return prString(s.data(), static_cast<unsigned>(s.size())); }

// An unchecked cast: the macros that use it must be registered with a www_RecordHelper.
www_RecordHelper* Records(www_MacroHelper* helper) {
  return static_cast<www_RecordHelper*>(helper);
}

std::string Encoded(const char* qxUrl) {
  prString e;
  www_Variables::UrlEncode(e, qxUrl, false);
  return std::string(e, e.GetSize());
}

// What Entry hands up: `html` holds finished table rows, `text` the unescaped entry text, which
// the parent compares with its own.
struct Row {
  std::string html;
  std::string text;
};

// The HTML tree of a table of contents, level by level.
class TocTree {
 public:
  TocTree(www_MacroHelper* helper, core_TableOfContents& toc, std::string big, std::string little,
          std::string type, bool links)
      : helper_(helper),
        toc_(toc),
        db_(toc.GetDatabase()),
        big_(std::move(big)),
        little_(std::move(little)),
        type_(std::move(type)),
        links_(links) {}

  // The rows of the current level, from entry `first` (all when `only` is
  // false, else that entry alone).
  std::vector<Row> Level(int depth, unsigned long first, bool only, int section) {
    std::vector<Row> rows;
    // Depths 0 to 31 are shown. An entry at depth 31 gets no rows from its children and appears as
    // a leaf.
    if (depth >= kMaxLevels) return rows;
    // Read once, before the recursion moves the cursor to other levels.
    unsigned long count = toc_.Count();
    for (unsigned long i = first; i < count; ++i) {
      core_TOCEntry* e = toc_.Skipto(i);
      if (!e) break;
      Row r;
      if (Entry(*e, depth, section, &r)) rows.push_back(std::move(r));
      // Entry may have gone down into the children, so the cursor is put back on this entry before
      // the next step.
      toc_.Skipto(i);
      if (only) break;
    }
    return rows;
  }

 private:
  std::string Cell(const std::string& bullet) const {
    // Leaves the text cell open; the caller adds the content and closes both cell and row.
    return "<TR><TD VALIGN=\"TOP\" NOWRAP>" + bullet + "</TD><TD>";
  }

  // A skipped entry takes its whole branch with it, since Entry asks here before it looks at the
  // children.
  bool Skipped(const core_TOCEntry& e) const {
    std::string text = e.GetText();
    if (text.empty()) return true;
    // Text that starts with "<" marks a tagged entry, shown only when a type is asked for.
    if (text[0] == '<' && type_.empty()) return true;
    // With the type "<FIGURE>", an entry with text stays only if it starts with "<" and contains
    // that type in either case: "<FIGURE> Map" stays, "Introduction" goes. Entries without text of
    // their own stay, so the headings above a match are still there.
    if (!type_.empty() && e.HasText() &&
        (text[0] != '<' || !strcasestr(text.c_str(), type_.c_str())))
      return true;
    // Entries for the field "*R" are shown only when the caller asked for record links.
    return e.HasText() && std::string(e.GetField()) == "*R" && !links_;
  }

  std::string Link(const core_TOCEntry& e, int section) {
    core_Field field(db_);
    field.SetField(e.GetField());
    prString type = www_Template::GetContentType(field);
    prString content = www_Template::GetContentField(field);
    // Escaped here because MakeLink receives it as link text; entry texts come from the database.
    std::string label = www_TextConverter::HtmlEscape(e.GetText());
    core_DecodeQXUrl url;
    url.AddPart('I', db_ ? db_->GetId() : "");
    url.AddPart(
        'J', std::to_string(core_RecordField::NormalizeRecordNumber(e.GetRecordNumber())).c_str());
    std::string args = "qx.record.source.p=_HOTLINK&qx.url.p=";
    // Without a content type the template "ftextrec.htm" shows the entry's field span. With one,
    // the URL names the content field, if there is one, and the type, and no template is given.
    if (type.GetSize() == 0) {
      url.AddPart('L', e.GetFieldSpan());
      args += Encoded(url.GetQXUrl());
      prString link = helper_->MakeFormUrl("ftextrec.htm", prString(), Str(args), false);
      prString a = helper_->MakeLink(Str(label), link, "doc", prString());
      return std::string(a, a.GetSize());
    }
    if (content.GetSize()) url.AddPart('L', content);
    url.AddPart('M', type);
    args += Encoded(url.GetQXUrl());
    // A section's text opens at its heading.
    if (e.GetType() == kTextBody && section > 0)
      helper_->SetJumpTarget(Str("s" + std::to_string(section)));
    prString link = helper_->MakeFormUrl(prString(), prString(), Str(args), false);
    // The document opens in the frame "doc" beside the table, as the
    // entries without a content type do.
    prString a = helper_->MakeLink(Str(label), link, "doc", prString());
    return std::string(a, a.GetSize());
  }

  bool Entry(core_TOCEntry& e, int depth, int section, Row* out) {
    if (Skipped(e)) return false;
    const std::string bullet = depth == 0 ? big_ : little_;
    // A copy, because the text is needed again after the recursion has moved the cursor.
    std::string text = e.GetText();
    // Headings below the top level are numbered before their children are visited, which gives
    // document order. A text body keeps the number passed down: the first heading under the
    // document gets 1 and its body links to "s1", while a heading nested in it gets 2.
    if (e.GetType() != kTextBody && depth > 0) section = ++sections_;
    std::string own;
    // An entry with data becomes a link, one with only children plain text. One with neither gets
    // no row.
    if (e.GetTOCData()) {
      own = "\n" + Cell(bullet) + Link(e, section) + "</TD></TR>";
    } else if (e.HasAChild()) {
      own = "\n" + Cell(bullet) + www_TextConverter::HtmlEscape(text) + "</TD></TR>";
    }
    std::vector<Row> sub;
    // Parent is called only after Child has succeeded, so the cursor returns to the level it
    // started from.
    if (e.HasAChild() && toc_.Child()) {
      sub = Level(depth + 1, 0, false, section);
      toc_.Parent();
    }
    out->text = text;
    if (sub.empty()) {
      // `own` may be empty here, and then the entry vanishes from the tree.
      out->html = own;
    } else if (sub.size() == 1 && sub[0].text == text) {
      // A single child with the same text replaces its parent, so a heading "Preface" over a lone
      // "Preface" shows one line, the child's.
      out->html = sub[0].html;
    } else {
      // The children go into a table of their own, in a second row whose bullet cell is blank;
      // this makes the indent.
      out->html = own + "\n" + Cell("") + kTable;
      for (const Row& r : sub) out->html += r.html;
      out->html += "\n</TABLE></TD></TR>";
    }
    // False tells Level to drop the row, so a branch with nothing to show leaves no trace.
    return !out->html.empty();
  }

  www_MacroHelper* helper_;
  // The caller's own table, not a copy: rendering moves its cursor.
  core_TableOfContents& toc_;
  core_Database* db_;
  std::string big_, little_, type_;
  bool links_;
  // Counts through the whole tree and is not reset, so each rendering needs a new TocTree.
  int sections_ = 0;
};

core_Record* FirstRecord(www_RecordHelper* records) {
  core_RecordArray* array = records->CurrentArray();
  // An empty result has no element 0, hence the count test.
  if (!array || array->GetCount() == 0) return nullptr;
  return &(*array)[0ul];
}

core_Record* Current(www_RecordHelper* records) {
  core_RecordArray* array = records->CurrentArray();
  if (!array) return nullptr;
  long n = records->Session()->GetItem("qx.currentrecord", 1L);
  // The session counts records from 1 and the array from 0. With three records, 3 gives index 2,
  // while 0 and 4 give null. Values below 1 are refused before the cast, which would turn a
  // negative one into a huge index.
  if (n < 1 || static_cast<unsigned long>(n - 1) >= array->GetCount()) return nullptr;
  return &(*array)[static_cast<unsigned long>(n - 1)];
}

// The compact text of an entry: bytes 128 and above dropped, "{", "|", "}",
// "~" and 127 written as "\u00" and two hexadecimal digits.
std::string RawText(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Taken as unsigned, so that bytes from 128 up compare as such and the shift below yields a
    // valid digit index.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 128) continue;
    if (c == '{' || c == '|' || c == '}' || c == '~' || c == 127) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The QX URL of an entry's text: database, record and field span; "" for
// an entry without a record.
std::string EntryUrl(core_Database* db, const core_TOCEntry& e) {
  if (e.GetRecordNumber() == core_TOCEntry::kNoRecord) return "";
  core_DecodeQXUrl q;
  q.AddPart('I', db->GetId());
  q.AddPart('J',
            std::to_string(core_RecordField::NormalizeRecordNumber(e.GetRecordNumber())).c_str());
  q.AddPart('L', e.GetFieldSpan());
  return q.GetQXUrl();
}

}  // namespace

const prString& QxRecordToc(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* records = Records(helper);
  core_RecordArray* array = records->CurrentArray();
  if (!array) return Emit(helper, prString());
  // Set before the record is fetched and its fields are counted.
  array->SetFieldList("*R");
  core_Record* record = FirstRecord(records);
  core_Database* db = record ? record->GetDatabase() : nullptr;
  if (!db || !db->HasTableofcontents() || record->CountFields() == 0)
    return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  core_TableOfContents toc(db);
  // Puts the cursor on the entry that belongs to this record; its position is where the tree
  // starts.
  core_TOCEntry* entry = toc.Skipto(*record);
  if (!entry) return Emit(helper, prString());
  TocTree tree(helper, toc, a->GetString("BIGBULLETURL", ""), a->GetString("LITTLEBULLETURL", ""),
               "", true);
  std::string out = kTable;
  // `only` is true, so just this entry is drawn, at depth 0 with its whole branch, and not its
  // siblings.
  for (const Row& r : tree.Level(0, static_cast<unsigned long>(entry->GetPosition()), true, 0))
    out += r.html;
  out += "</TABLE>";
  return Emit(helper, Str(out));
}

const prString& QxBetweenToc(const char* callText, www_MacroHelper* helper) {
  core_Database* db = helper->Session()->GetDatabaseSet();
  if (!db || !db->HasTableofcontents()) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  std::string type = static_cast<const char*>(support::Upper(a->GetString("TOC_TYPE", "")));
  // "figure" becomes "<FIGURE>", the form Skipped looks for. An empty type stays empty and hides
  // the tagged entries.
  if (!type.empty()) type = "<" + type + ">";
  bool links = support::Upper(a->GetString("BIBLIOGRAPHIC_LINK", "NO")) == "YES";
  core_TableOfContents toc(db);
  toc.Top();
  TocTree tree(helper, toc, a->GetString("BIGBULLETURL", ""), a->GetString("LITTLEBULLETURL", ""),
               type, links);
  std::string out = std::string("\n") + kTable;
  // Starts at the top with all entries, so each top-level entry gets the big bullet.
  for (const Row& r : tree.Level(0, 0, false, 0)) out += r.html;
  out += "\n</TABLE>";
  return Emit(helper, Str(out));
}

const prString& QxRecordRawToc(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  core_Database* set = s->GetDatabaseSet();
  if (!set || !set->HasTableofcontents()) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  std::string path = a->GetString("PATH", "");
  long selected = s->GetItem("qx.tocselected.p", 0L);
  // The variable picks a member of the opened set, counted from 0; a negative value is taken as 0.
  core_Database* db = set->GetMember(selected < 0 ? 0ul : static_cast<unsigned long>(selected));
  if (!db) return Emit(helper, prString());
  core_TableOfContents toc(db);
  toc.Top();
  int depth = 0;
  std::size_t start = 0;
  // Each piece of the path is an entry number on its level: "2-0" goes to entry 2, down, then to
  // entry 0 and down again, which makes depth 2. A piece whose entry has no children is passed
  // over without going down.
  while (!path.empty() && start <= path.size() && depth < kMaxLevels) {
    std::size_t dash = path.find('-', start);
    std::string piece =
        path.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
    // strtol turns a piece that is not a number into 0, so it selects the first entry.
    core_TOCEntry* e = toc.Skipto(static_cast<int>(std::strtol(piece.c_str(), nullptr, 10)));
    if (e && e->HasAChild() && toc.Child()) {
      toc.Skipto(0ul);
      ++depth;
    }
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // Dashes show the depth, at most ten of them, with blanks in front for the rest: depth 3 gives
  // "---", depth 12 two blanks and ten dashes.
  std::string prefix =
      depth <= 10 ? std::string(static_cast<std::size_t>(depth), '-')
                  : std::string(static_cast<std::size_t>(depth - 10), ' ') + std::string(10, '-');
  std::string out;
  // Count is asked again on each turn, so the cursor has to be back on this level by the end of
  // the body.
  for (unsigned long i = 0; i < toc.Count(); ++i) {
    core_TOCEntry* e = toc.Skipto(i);
    if (!e || e->GetType() == kTextBody || !*e->GetText()) continue;
    // Entries are divided by "|". Below the top level even the first one starts with it.
    std::string line = (i == 0 && depth == 0) ? "" : "|";
    line += prefix + RawText(e->GetText());
    // Worked out before the descent, while the cursor is still on this entry.
    std::string url = EntryUrl(db, *e);
    if (e->HasAChild() && toc.Child()) {
      core_TOCEntry* child = toc.Skipto(0ul);
      // A heading without a record of its own leads to its text body's.
      if (child && url.empty()) url = EntryUrl(db, *child);
      // If the first child is a heading, the entry is a branch and gets "{" with the path to open
      // it by: PATH "2" and entry 1 give "{2-1", and "2-1" is what a later call takes as its PATH.
      if (child && child->GetType() != kTextBody) {
        out += line + "{" + path + (path.empty() ? "" : "-") + std::to_string(i);
      } else if (child && !url.empty()) {
        out += line + "=" + url;
      }
      toc.Parent();
      toc.Skipto(i);
    }
  }
  return Emit(helper, Str(out));
}

const prString& QxRecordRawTocUrlPart(const char*, www_MacroHelper* helper) {
  core_Database* set = helper->Session()->GetDatabaseSet();
  if (!set || !set->HasTableofcontents()) return Emit(helper, prString());
  // The arguments end at "qx.url.p=", which leaves the value to be added after it.
  return Emit(helper,
              helper->MakeFormUrl("fullmain.htm", prString(),
                                  "qx.fromtoc.p=1&qx.record.source.p=_HOTLINK&qx.url.p=", false));
}

const prString& QxRecordTocLink(const char*, www_MacroHelper* helper) {
  return Emit(helper, prString());
}

namespace {

const prString& Neighbour(www_MacroHelper* helper, int step) {
  www_RecordHelper* records = Records(helper);
  core_Record* record = Current(records);
  core_Database* db = record ? record->GetDatabase() : nullptr;
  if (!db || !db->HasTableofcontents()) return Emit(helper, prString());
  // The entry is looked up by the record, so the field list is set first.
  record->SetFieldList(record->GetPreferedFieldList());
  core_TableOfContents toc(db);
  core_TOCEntry* entry = toc.Skipto(*record);
  if (!entry) return Emit(helper, prString());
  // Signed, so that stepping back from position 0 gives -1 and is caught on the next line. With
  // five entries, stepping on from position 4 gives 5 and is refused too.
  long p = entry->GetPosition() + step;
  if (p < 0 || static_cast<unsigned long>(p) >= toc.Count()) return Emit(helper, prString());
  core_TOCEntry* next = toc.Skipto(static_cast<unsigned long>(p));
  if (!next) return Emit(helper, prString());
  // The neighbour's own record when it has one: its text is there.
  unsigned long number = next->GetRecordNumber() != core_TOCEntry::kNoRecord
                             ? next->GetRecordNumber()
                             : record->GetNormalizedRecordNumber();
  core_DecodeQXUrl url;
  url.AddPart('I', db->GetId());
  url.AddPart('J', std::to_string(number).c_str());
  url.AddPart('L', next->GetFieldSpan());
  prString args = Str("qx.url.p=" + Encoded(url.GetQXUrl()));
  prString link = helper->MakeFormUrl("toctext.htm", prString(), args, false);
  // The sign of `step` also picks the label, so the two callers differ only in that argument.
  return Emit(helper,
              helper->MakeLink(step > 0 ? "Next" : "Previous", link, prString(), prString()));
}

}  // namespace

const prString& QxRecordTocNext(const char*, www_MacroHelper* helper) {
  return Neighbour(helper, 1);
}

const prString& QxRecordTocPrev(const char*, www_MacroHelper* helper) {
  return Neighbour(helper, -1);
}

const prString& QxRecordHasToc(const char*, www_MacroHelper* helper) {
  www_RecordHelper* records = Records(helper);
  core_RecordArray* array = records->CurrentArray();
  if (!array) return Emit(helper, prString());
  array->SetFieldList("*R");
  core_Record* record = Current(records);
  core_Database* db = record ? record->GetDatabase() : nullptr;
  // Three outcomes: empty without a result array, "NO" without a current record or a table of
  // contents, else "YES".
  return Emit(helper, db && db->HasTableofcontents() ? "YES" : "NO");
}
