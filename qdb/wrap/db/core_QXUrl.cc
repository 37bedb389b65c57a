// core_QXUrl.cc: reading, writing and following QX URLs.
#include "coreapi/core_QXUrl.h"

#include <strings.h>

#include <cstdlib>
#include <map>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_Search.h"
#include "platform/AsciiText.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/QxUrl.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

using TargetKey = std::pair<core_DBList*, std::string>;

// Databases opened for links, shared by all core_QXURL objects and keyed by list and upper-case
// id. The map owns them, so erasing or replacing an entry invalidates the target_ pointers and
// records that refer to it.
std::map<TargetKey, std::unique_ptr<core_Database>>& Targets() {
  static std::map<TargetKey, std::unique_ptr<core_Database>> targets;
  return targets;
}

std::string Upper(const std::string& s) { return platform::ToUpper(s); }

// "TIF" for image links, "DXP" for everything shown formatted.
std::string DataTypeOf(const std::string& url, const std::string& mime) {
  // The MIME type is compared without regard to case, but the URL text is searched for the exact
  // capitals, in any part of it.
  if (strcasecmp(mime.c_str(), "image/tiff") == 0 || url.find("TIF") != std::string::npos ||
      url.find("*BOS") != std::string::npos) {
    return "TIF";
  }
  return "DXP";
}

// Accepts text that is a number as a whole, apart from outer blanks: " 12 " passes, "12x" fails
// because strtoul stops at the x. On failure *n is left alone.
bool ParseNumber(const std::string& text, unsigned long* n) {
  std::string t = qdb::TrimBlanks(text);
  if (t.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(t.c_str(), &end, 10);
  // strtoul accepts a minus sign and wraps the value round to a huge number, so a leading minus is
  // refused here.
  if (*end != 0 || t[0] == '-') return false;
  *n = v;
  return true;
}

}  // namespace

// ---- core_DecodeQXUrl ----

core_DecodeQXUrl::core_DecodeQXUrl(const char* text) {
  // Null text yields no parts but is not marked invalid, unlike text that fails to decode.
  if (!text) return;
  qdb::QxUrl url;
  if (!qdb::QxUrl::Decode(text, &url).ok()) {
    valid_ = false;
    return;
  }
  for (const qdb::QxPart& p : url.parts())
    parts_.push_back({static_cast<unsigned char>(p.code), p.body});
}

bool core_DecodeQXUrl::HasCode(int code) const {
  for (const Part& p : parts_) {
    if (p.code == code) return true;
  }
  return false;
}

// The first part with the code wins. A missing part and an empty one both give "", so use
// HasCode() where the difference matters.
const char* core_DecodeQXUrl::GetBodyOf(int code) const {
  for (const Part& p : parts_) {
    if (p.code == code) return p.body.c_str();
  }
  return "";
}

// Moves to the next part; on reaching the end it parks the cursor at size(), where GetCodeId()
// gives 0 and GetBody() gives "". With two parts and the cursor on 1, 1 + 1 >= 2 ends the walk.
bool core_DecodeQXUrl::NextPart() {
  if (cursor_ + 1 >= static_cast<long>(parts_.size())) {
    cursor_ = static_cast<long>(parts_.size());
    return false;
  }
  ++cursor_;
  return true;
}

int core_DecodeQXUrl::GetCodeId() const {
  return cursor_ >= 0 && cursor_ < static_cast<long>(parts_.size()) ? parts_[cursor_].code : 0;
}

const char* core_DecodeQXUrl::GetBody() const {
  return cursor_ >= 0 && cursor_ < static_cast<long>(parts_.size()) ? parts_[cursor_].body.c_str()
                                                                    : "";
}

// A code has to fit in one byte, because GetQXUrl() writes it as a char. Others are dropped
// silently; a null body becomes an empty one.
void core_DecodeQXUrl::AddPart(int code, const char* body) {
  if (code <= 0 || code > 255) return;
  parts_.push_back({code, body ? body : ""});
}

// The pointer leads into text_, so the next call on this object overwrites what it shows.
const char* core_DecodeQXUrl::GetQXUrl() {
  qdb::QxUrl url;
  for (const Part& p : parts_) url.Add(static_cast<char>(p.code), p.body);
  text_ = url.Encode();
  return text_.c_str();
}

// ---- core_QXURL ----

core_QXURL::~core_QXURL() = default;

void core_QXURL::ReleaseTargets() { Targets().clear(); }

// Entries are matched by the address of the list alone; the list itself is not accessed.
void core_QXURL::ReleaseTargetsOf(const core_DBList* list) {
  std::erase_if(Targets(), [list](const auto& entry) { return entry.first.first == list; });
}

void core_QXURL::Clear() {
  target_ = nullptr;
  record_ = core_Record();
  hasRecord_ = false;
  document_.clear();
  hasDocument_ = false;
}

// Results of an earlier link are dropped first, so a record or document cannot outlive the URL it
// came from.
void core_QXURL::SetQXUrl(const char* url) {
  Clear();
  url_ = url ? url : "";
  core_DecodeQXUrl parts(url_.c_str());
  mime_ = parts.GetBodyOf('M');
  dataType_ = DataTypeOf(url_, mime_);
}

core_Database* core_QXURL::OpenTarget(const std::string& id, const std::string& setid) {
  if (!list_) return nullptr;
  std::string want = id;
  if (want.empty()) {
    // The first listed database of the set.
    for (unsigned long i = 0; i < list_->Count(); ++i) {
      core_DBListInfo* info = list_->GetDbInfo(i);
      // A hidden database does not stand for its set; the search goes on to the next visible one.
      if (info && !info->IsHideFromDBList() && qdb::SameTextNoCase(info->GetSetid(), setid)) {
        want = info->GetId();
        break;
      }
    }
    if (want.empty()) return nullptr;
  }
  TargetKey key{list_, Upper(want)};
  auto it = Targets().find(key);
  // A cached database is reused only while it is online. Otherwise it is opened again, and storing
  // the new one destroys the old object.
  if (it != Targets().end() && it->second->IsOnline()) return it->second.get();
  std::unique_ptr<core_Database> db(list_->CreateDB(want.c_str()));
  if (!db || db->GetType() == 2) return nullptr;
  core_Database* raw = db.get();
  Targets()[key] = std::move(db);
  return raw;
}

bool core_QXURL::Follow() {
  // SetQXUrl() assigns to url_, so it is given a copy and not a pointer into url_ itself. The call
  // also resets what an earlier Follow() found.
  const std::string url = url_;
  SetQXUrl(url.c_str());
  auto fail = [](const std::string& why) {
    core_ErrorSet(qdb::kErrLink, why.c_str());
    return false;
  };
  core_DecodeQXUrl parts(url_.c_str());
  if (!parts.IsValid() || parts.CountParts() == 0) return fail("The link is not a QX URL");
  // A list: only its first URL.
  core_DecodeQXUrl first;
  while (parts.NextPart() && parts.GetCodeId() != ',')
    first.AddPart(parts.GetCodeId(), parts.GetBody());
  std::string id = first.GetBodyOf('I'), setid = first.GetBodyOf('S');
  if (id.empty() && setid.empty()) return fail("The link names no database");
  target_ = OpenTarget(id, setid);
  if (!target_) return fail("The database of the link cannot be opened");
  qdb::OpenDatabase* engine = target_->Engine();

  // A named document is tried before any record: with a W part, F and J are not looked at.
  if (first.HasCode('W')) {
    qdb::NamedDocument doc;
    qdb::Status s = engine->FindNamedDocument(first.GetBodyOf('W'), &doc);
    if (!s.ok()) return fail(std::string("No document ") + first.GetBodyOf('W'));
    document_ = doc.body;
    hasDocument_ = true;
    if (mime_.empty()) mime_ = doc.content_type;
    dataType_ = "RAW";
    return true;
  }

  unsigned long n = 0;
  bool hasJ = first.HasCode('J') && ParseNumber(first.GetBodyOf('J'), &n);
  if (first.HasCode('J') && !hasJ) return fail("The record number of the link is not a number");
  if (first.HasCode('F')) {
    core_Search search(target_, first.GetBodyOf('F'));
    unsigned long count = search.CountRecords();
    // Together with a search, J is a position in its result, counted from 1, and not a record
    // number. J of 3 takes search[2]; J of 0 or no J takes the first record.
    unsigned long position = hasJ ? (n == 0 ? 1 : n) : 1;
    if (search.GetParseError() || count == 0 || position > count)
      return fail("The link's search finds no such record");
    record_ = search[position - 1];
  } else if (hasJ) {
    record_ = core_Record(target_, static_cast<std::uint32_t>(n));
    // The cast above keeps only 32 bits, so 4294967296 would turn into record 0; the range check
    // refuses such numbers.
    if (n > 0xFFFFFFFFul || !record_.IsValid())
      return fail("The record of the link does not exist");
  } else {
    return fail("The link names no record");
  }
  // Has to follow the assignment of record_, which would overwrite the field list with that of the
  // assigned record.
  record_.SetFieldList(first.GetBodyOf('L'));
  hasRecord_ = true;
  return true;
}

// Returns the document body if one was found, else the texts of the record's fields joined by
// newlines, and an empty string if the link led to neither.
prString core_QXURL::GetAll(void*) {
  if (hasDocument_) return prString(document_.data(), static_cast<unsigned>(document_.size()));
  if (!hasRecord_) return prString();
  std::string out;
  for (unsigned long i = 0; i < record_.CountFields(); ++i) {
    if (i) out += "\n";
    out += record_[i].GetText();
  }
  return prString(out.data(), static_cast<unsigned>(out.size()));
}
