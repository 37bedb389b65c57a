// www_RecordHelper.cc: the record source, navigation and paging, field
// lists, the hotlink source and sorting.
#include "user/records/www_RecordHelper.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_RecordArray.h"
#include "coreapi/core_RecordSorter.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/session/www_Session.h"

namespace {

// Works out which records a page shows, which slice of them and with which fields. ReadSource
// settles the source name in the session variables. NavigateRecords, run from Init for a "RECORD"
// action or else from CurrentArray on first need, then asks the session for that array, passes it
// through SortRecords and ApplyFieldList, and clamps the record number. For "_HOTLINK" the array
// comes from BuildHotlinkArray, which follows the URLs of "qx.url.p". ReadSource has to run first,
// because it empties that variable for other sources. Paging state goes back to the session, while
// the arrays last until ResetForRequest.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr long kHowManyCap = 100;

// The single URLs of a list: a new URL begins after each "," part. A form
// that sends several marked records joins their URLs with "," or "|",
// which count as "," parts too. Each URL comes back in its written form.
std::vector<std::string> SplitQxUrls(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A backslash and the byte after it are copied as a pair, so an escaped comma, bar or
    // parenthesis neither splits the list nor changes the depth.
    if (c == '\\' && i + 1 < text.size()) {
      piece += c;
      piece += text[++i];
      continue;
    }
    if (c == '(') ++depth;
    // A stray ")" leaves the depth at 0; a negative depth would keep later separators from
    // splitting.
    if (c == ')' && depth > 0) --depth;
    if (depth == 0 && (c == ',' || c == '|')) {
      // An empty "()" straight after a separator belongs to the separator. "a(1,2),()b(3)|" gives
      // the pieces "a(1,2)", "b(3)" and "": the comma at depth 1 stays in its URL, and the empty
      // tail is dropped below.
      if (text.compare(i + 1, 2, "()") == 0) i += 2;
      pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  pieces.push_back(piece);
  std::vector<std::string> urls;
  for (const std::string& p : pieces) {
    if (p.empty()) continue;
    core_DecodeQXUrl url(p.c_str());
    // One invalid URL empties the whole list, and BuildHotlinkArray then returns null instead of a
    // partial array.
    if (!url.IsValid() || url.CountParts() == 0) return {};
    urls.push_back(url.GetQXUrl());
  }
  return urls;
}
constexpr long kSortLimitCap = 10000;
constexpr long kMarkedCap = 1000;

}  // namespace

www_RecordHelper::www_RecordHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Macros that control Record Text Extraction");
  SetRecordSource("_SHOW");
  AddEntries(RecordMacroTable());
  MarkUninitialised();
}

// Needed because shared_ is a raw pointer that ResetForRequest checks out and deletes. In a
// destructor the virtual call runs this class's own version.
www_RecordHelper::~www_RecordHelper() { ResetForRequest(); }

void www_RecordHelper::ResetForRequest() {
  // The order follows who refers to whom: current_ is borrowed, sorter_ may wrap the array in
  // hotlink_, and that array was given shared_ as its database. Each goes before the thing it
  // refers to.
  current_ = nullptr;
  sorter_.reset();
  hotlink_.reset();
  if (shared_) {
    shared_->ShareCheckOut();
    delete shared_;
    shared_ = nullptr;
  }
  cachedFieldList_.clear();
  action_.clear();
  dataType_.clear();
  contentType_.clear();
  lastWritten_ = 0;
  Output() = prString();
  MarkUninitialised();
}

long www_RecordHelper::HowMany() const {
  long cap = Session()->Setting("www.record.howmany.max", kHowManyCap);
  // A setting below 1 counts as unset. With a cap of 100, a request for 250 gives 100, a negative
  // one gives 0 and a missing one gives 5.
  if (cap < 1) cap = kHowManyCap;
  long h = Session()->GetItem("QX.RECORD.HOWMANY.P", 5L);
  if (h < 0) h = 0;
  return std::min(h, cap);
}

long www_RecordHelper::SortLimit() const {
  long cap = Session()->Setting("www.record.sortlimit.max", kSortLimitCap);
  if (cap < 1) cap = kSortLimitCap;
  // With a cap of 10000, a requested 50000 becomes 10001, so SortRecords still sorts 10000 records
  // and refuses 10001. A limit of 0 or less passes through, and SortRecords then refuses to sort.
  long l = Session()->GetItem("qx.record.sortlimit.p", 1000L);
  // The cap is the most records sorted; the limit is the first count refused.
  return std::min(l, cap + 1);
}

void www_RecordHelper::ReadSource(bool fromInit) {
  www_Session* s = Session();
  std::string source;
  if (fromInit) {
    source = s->GetItem("SOURCE", "");
    if (source.empty()) {
      // A followed link on its own: a URL is there, but neither a source nor a search has been
      // set. If either one is set, the stored source or "_SEARCH" is used instead.
      if (!s->GetItem("QX.RECORD.SOURCE.P") && *s->GetItem("qx.url.p", "") &&
          !s->GetItem("qx.search.p")) {
        source = "_HOTLINK";
        s->StoreItem("QX.RECORD.SOURCE.P", source.c_str());
      } else {
        source = s->GetItem("QX.RECORD.SOURCE.P", "_SEARCH");
      }
    } else {
      s->StoreItem("QX.RECORD.SOURCE.P", source.c_str());
    }
  } else {
    source = s->GetItem("QX.RECORD.SOURCE.P", "_SEARCH");
    if (source.empty()) source = "_SEARCH";
    s->StoreItem("QX.RECORD.SOURCE.P", source.c_str());
  }
  // Otherwise the URLs and marked count of an earlier hotlink page would linger in the session
  // beside a different source.
  if (Upper(source) != "_HOTLINK") {
    s->StoreItem("QX.URL.P", "");
    s->StoreItem("qx.record.marked.count.p", "");
  }
}

void www_RecordHelper::Init() {
  www_Session* s = Session();
  ReadSource(true);
  const char* record = s->GetItem("RECORD", "");
  if (*record) s->StoreItem("QX.RECORD.NUMBER.P", record);
  // action_ must be set before navigating, since BuildHotlinkArray reads it while the source is
  // being resolved. Upper case lets the later comparisons be exact.
  action_ = Upper(s->GetItem("ACTION", ""));
  if (action_.rfind("RECORD", 0) == 0) NavigateRecords(action_);
}

core_RecordArray* www_RecordHelper::CurrentArray() {
  // An array already resolved is returned without navigating again, so the action run by Init
  // moves the page once. When no source answers, current_ stays null and the next call tries
  // again.
  if (current_) return current_;
  ReadSource(false);
  NavigateRecords("");
  return current_;
}

unsigned long www_RecordHelper::Count() {
  core_RecordArray* a = CurrentArray();
  return a ? a->GetCount() : 0;
}

void www_RecordHelper::NavigateRecords(const std::string& action) {
  www_Session* s = Session();
  unsigned long count = 0;
  if (!current_) {
    std::string source = Upper(s->GetItem("QX.RECORD.SOURCE.P", "_SEARCH"));
    if (source.empty()) source = "_SEARCH";
    // The source is resolved before the paging variables are read below, because BuildHotlinkArray
    // may rewrite both of them when the marked list has shrunk.
    core_RecordArray* array = s->GetRecordArray(source.c_str());
    if (array) {
      array->SetMarkupLevel(action == "RECORD.PRINT" ? 4 : 484);
      current_ = SortRecords(array);
    }
  }
  if (current_) {
    count = current_->GetCount();
    ApplyFieldList(current_, nullptr);
  }
  long n = s->GetItem("QX.RECORD.NUMBER.P", 1L);
  if (n <= 0) n = 1;
  long h = HowMany();
  long last = s->GetItem("qx.record.lastshown.p", 0L);
  // Without a stored last record it is derived from the page: record 1 with 10 a page gives 10, so
  // "RECORD.NEXT" goes to 11.
  if (last <= 0) last = n + h - 1;
  // "RECORD.NEXT_SECTION" stays on the same record and keeps its section; any other action starts
  // again at section 0.
  if (action != "RECORD.NEXT_SECTION") {
    s->StoreItem("qx.nextsection", "0");
    if (action == "RECORD.NEXT") {
      n = last + 1;
    } else if (action == "RECORD.PREVIOUS") {
      n = n > h ? n - h : 1;
    } else if (action == "RECORD.FIRST") {
      n = 1;
    }
  }
  const long c = static_cast<long>(std::min<unsigned long>(count, 0x7fffffffUL));
  // With 23 records and 10 a page, "RECORD.NEXT" from 11-20 gives 21, and the page shrinks to 3
  // records, ending at 23. A further "RECORD.NEXT" asks for 24 and is held at 23. With no records
  // the number becomes 0, which the next call reads as 1.
  if (n > c) n = c;
  if (n + h > c + 1) h = c + 1 - n;
  s->StoreItem("QX.RECORD.NUMBER.P", n);
  s->StoreItem("qx.record.lastshown.p", n + h - 1);
}

void www_RecordHelper::ApplyFieldList(core_RecordArray* array, core_Database* db) {
  if (!array) return;
  www_Session* s = Session();
  std::string f = s->GetItem("QX.RECORD.FIELDS.P", "");
  // The cache holds the finished list, so it matches only a request already in that form; a list
  // with bars or an empty one is worked out again.
  if (!cachedFieldList_.empty() && cachedFieldList_ == f) {
    array->SetFieldList(prString(cachedFieldList_.c_str()));
    return;
  }
  if (!db) db = array->GetDatabase();
  if (!db) db = s->GetDatabaseSet();
  // Bars become commas and empty items vanish: "TI||AU" turns into "TI,AU,".
  if (f.find('|') != std::string::npos) {
    std::string rewritten;
    std::size_t start = 0;
    while (start <= f.size()) {
      std::size_t bar = f.find('|', start);
      std::string item =
          f.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!item.empty()) rewritten += item + ",";
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    f = rewritten;
  }
  if (!f.empty() && db) {
    core_FieldTable table(db);
    // A list for which the lookup gives 0 is dropped, so the database's default below takes over.
    if (table.Lookup(f.c_str(), true) == 0) f.clear();
  }
  if (f.empty() && db) {
    f = db->DefaultShowFields();
    if (f.empty()) f = db->HasFulltext() ? "*R" : "*A";
    if (f.find("HITS") == std::string::npos) f += ",HITS";
  }
  if (db && db->HasSGML()) {
    // Each member with SGML adds its own full-text field, tied to its set by ":" and the set's id.
    for (unsigned long i = 0; i < db->Count(); ++i) {
      core_Database* m = db->GetMember(i);
      if (m && m->HasSGML())
        f += std::string(",") + m->GetFulltextFieldname() + ":" + m->GetSetid();
    }
  }
  cachedFieldList_ = f;
  array->SetFieldList(prString(f.c_str()));
}

core_RecordArray* www_RecordHelper::SortRecords(core_RecordArray* array) {
  www_Session* s = Session();
  // A second call in the same request gets the existing sorter, whatever array it passes.
  if (sorter_) return sorter_.get();
  if (!array) return nullptr;
  if (std::strcmp(s->GetItem("qx.record.sortrecords.p", ""), "sort") != 0) {
    s->StoreItem("qx.sort.info.p", "");
    return array;
  }
  unsigned long count = array->CountRecords();
  long limit = SortLimit();
  if (count == core_RecordArray::kUnknownCount || limit <= 0 ||
      count >= static_cast<unsigned long>(limit)) {
    s->StoreItem("qx.sort.info.p", "(too many to sort)");
    return array;
  }
  std::string field = s->GetItem("qx.record.sortfields.p", "");
  // A field of the sort lists may carry its own direction ("PY,d"); the
  // order variable, when set, decides.
  std::string own;
  // "PY,d" splits into field "PY" and direction ",d". With an unknown direction such as "PY,x" the
  // field is cleared, which ends in the refusal below.
  if (field.size() > 2 && field[field.size() - 2] == ',') {
    own = field.substr(field.size() - 2);
    field.erase(field.size() - 2);
    if (own != ",a" && own != ",d" && own != ",A" && own != ",D") field.clear();
  }
  // Only a plain field name reaches the sorter.
  bool plain = !field.empty() && field.size() < 64;
  for (char c : field) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!plain) {
    s->StoreItem("qx.sort.info.p", "(invalid sort field)");
    return array;
  }
  const std::string order = Upper(s->GetItem("qx.record.sortrecords.order.p", ""));
  // A non-empty order variable other than "DESCENDING" sorts ascending, even against a field's own
  // ",d"; the field's direction counts only when the variable is empty.
  std::string suffix = order == "DESCENDING" ? ",d" : ",a";
  if (order.empty() && !own.empty()) suffix = (own == ",d" || own == ",D") ? ",d" : ",a";
  core_Database* db = s->GetDatabaseSet();
  if (!db) db = array->GetDatabase();
  core_Field f(db, nullptr);
  f.SetField(field.c_str());
  const std::string labels = s->GetItem("qx.record.labels.p", "");
  std::string info = std::string("sorted by ") + f.GetShortName();
  if (!*f.GetShortName()) info = "sorted by " + field;
  if (labels == "BOTH")
    info += std::string(" - ") + f.GetLongName();
  else if (labels == "LONG")
    info = std::string("sorted by ") + f.GetLongName();
  s->StoreItem("qx.sort.info.p", info.c_str());
  sorter_ = std::make_unique<core_RecordSorter>(array, nullptr);
  sorter_->SetSortFields((field + suffix).c_str());
  sorter_->Sort(0, array->CountRecords());
  sorter_->SetMarkupLevel(484);
  return sorter_.get();
}

core_Record* www_RecordHelper::CurrentRecord() {
  core_RecordArray* a = CurrentArray();
  if (!a) return nullptr;
  // Numbers count from 1 and the array from 0, hence the range test before subtracting.
  // FormatRecord sets this variable.
  long n = Session()->GetItem("qx.currentrecord", 1L);
  if (n < 1 || static_cast<unsigned long>(n) > a->GetCount()) return nullptr;
  return &(*a)[static_cast<unsigned long>(n - 1)];
}

core_RecordArray* www_RecordHelper::GetRecordArray(const char* sourceName) {
  if (!sourceName || strcasecmp(sourceName, "_HOTLINK") != 0) return nullptr;
  // Keeps the URLs from being followed again within the request.
  if (hotlink_) return hotlink_.get();
  return BuildHotlinkArray();
}

core_RecordArray* www_RecordHelper::BuildHotlinkArray() {
  www_Session* s = Session();
  std::string u = s->GetItem("qx.url.p", "");
  if (u.empty()) return nullptr;
  if (!s->EnsureLogin()) return nullptr;
  core_DBList* list = www_DatabaseHelper::List();
  if (!list) return nullptr;
  std::replace(u.begin(), u.end(), '\'', '"');
  std::vector<std::string> urls = SplitQxUrls(u);
  if (urls.empty()) return nullptr;
  // Each URL is followed (a record read, or a search run): a browser may
  // name only so many.
  long most = s->Setting("www.record.marked.max", kMarkedCap);
  if (most < 1) most = kMarkedCap;
  if (urls.size() > static_cast<std::size_t>(most)) {
    s->SetWarning(prString("Only the first marked records are shown."));
    // The cut comes before the sort, so the URLs kept are the first ones as sent, not the first in
    // sorted order.
    urls.resize(static_cast<std::size_t>(most));
  }
  std::sort(urls.begin(), urls.end());
  auto array = std::make_unique<core_CachedRecordArray>();
  std::string ids;
  for (const std::string& url : urls) {
    core_QXURL link;
    link.SetDatabaseList(list);
    link.SetQXUrl(url.c_str());
    // A link that cannot be followed gives up the whole array, whereas a record that is missing or
    // whose database is offline is only skipped.
    if (!link.Follow()) return nullptr;
    // Overwritten for each URL, so the types of the last one followed remain.
    dataType_ = link.GetQXDataTypeInformation();
    contentType_ = link.GetMimeType();
    core_Record* record = link.GetRecord();
    if (!record || !record->GetDatabase() || !record->GetDatabase()->IsOnline()) continue;
    std::string id = record->GetDatabase()->GetId();
    // The commas around both sides make this a whole-id test: with "ABC" already listed, "AB" is
    // still added.
    if (("," + ids + ",").find("," + id + ",") == std::string::npos)
      ids += (ids.empty() ? "" : ",") + id;
    array->AddRecord(*record);
  }
  if (!ids.empty()) {
    core_Database* db = list->CreateDB(ids.c_str());
    if (db) {
      // Paired with ShareCheckOut in ResetForRequest. No return lies between here and the setting
      // of hotlink_, so this database is not replaced while it is held.
      db->ShareCheckIn();
      shared_ = db;
      array->SetDatabase(db, nullptr);
    }
  }
  if (!s->GetItem("qx.dbid.p")) s->StoreItem("qx.dbid.p", ids.c_str());
  const long m = static_cast<long>(urls.size());
  const long c = s->GetItem("qx.record.marked.count.p", 0L);
  // The marked list got shorter between pages, so the position moves back by the difference. From
  // 30 marks to 25, at record 11 with 10 a page, it becomes 6 to 15, and NavigateRecords then goes
  // on to 16 instead of 21.
  if (m > 1 && action_ == "RECORD.NEXT" && c != 0 && m < c) {
    long d = c - m;
    long n = s->GetItem("QX.RECORD.NUMBER.P", 1L);
    n = d < n ? n - d : 1;
    long h = HowMany();
    const long count = static_cast<long>(array->GetCount());
    if (n + h > count + 1) h = count + 1 - n;
    s->StoreItem("QX.RECORD.NUMBER.P", n);
    s->StoreItem("qx.record.lastshown.p", n + h - 1);
  }
  s->StoreItem("qx.record.marked.count.p", m);
  hotlink_ = std::move(array);
  return hotlink_.get();
}

// An unknown style falls through to the short name.
std::string www_RecordHelper::Label(const char* shortName, const char* longName) const {
  std::string style = Upper(Session()->GetItem("qx.record.labels.p", "SHORT"));
  if (style == "NONE") return std::string();
  if (style == "LONG") return longName;
  if (style == "BOTH") return std::string(shortName) + " " + longName;
  return shortName;
}

www_MacroHelper* NewRecordHelper(www_Session* session) { return new www_RecordHelper(session); }
