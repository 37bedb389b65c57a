// core_Guides.cc: tables of contents, guides and title screens.
#include <algorithm>
#include <cstring>

#include "coreapi/core_Database.h"
#include "coreapi/core_Help.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_StructureIndex.h"
#include "coreapi/core_TableOfContents.h"
#include "qdb/backend/Backend.h"
#include "qdb/wrap/db/ClientErrors.h"

// ---- core_TableOfContents ----

core_TableOfContents::core_TableOfContents(core_Database* db) {
  // The contents come from the first member whose engine returns a non-empty top level (parent 0);
  // members after it are not asked. When none qualifies, or db is null, Top() below leaves the
  // level empty.
  for (unsigned long m = 0; db && m < db->Count(); ++m) {
    core_Database* member = db->GetMember(m);
    std::vector<qdb::TocEntry> top;
    if (member->Engine() && member->Engine()->TocChildren(0, &top).ok() && !top.empty()) {
      engineDb_ = member;
      break;
    }
  }
  Top();
}

// Replaces the loaded level with the children of parent, but only once the engine has returned at
// least one entry. A failed or empty read returns false before level_, parent_ and index_ are
// touched, so a failed Child() or Parent() leaves the position where it was.
bool core_TableOfContents::LoadLevel(std::int64_t parent) {
  if (!engineDb_) return false;
  std::vector<qdb::TocEntry> entries;
  if (!engineDb_->Engine()->TocChildren(parent, &entries).ok() || entries.empty()) return false;
  level_.clear();
  for (const qdb::TocEntry& e : entries) {
    core_TOCEntry out;
    out.id_ = e.id;
    out.parent_ = e.parent;
    out.type_ = e.type;
    out.text_ = e.text;
    out.hasChild_ = e.has_children;
    out.record_ = e.record;
    out.fieldSpan_ = e.field_span;
    // The field is the first comma piece of the span: "TI,AB" gives "TI", an empty span gives "".
    std::vector<std::string> fields = qdb::CommaPieces(e.field_span);
    out.field_ = fields.empty() ? "" : fields.front();
    out.position_ = e.position;
    level_.push_back(std::move(out));
  }
  parent_ = parent;
  index_ = 0;
  return true;
}

// Clears before loading, unlike Child() and Parent(), so an unreadable top level leaves an empty
// table and not the old level.
void core_TableOfContents::Top() {
  level_.clear();
  index_ = 0;
  parent_ = 0;
  LoadLevel(0);
}

// An index past the level returns null and keeps the current position. The pointer leads into
// level_, so the next successful level change invalidates it.
core_TOCEntry* core_TableOfContents::Skipto(unsigned long index) {
  if (index >= level_.size()) return nullptr;
  index_ = index;
  return &level_[index];
}

core_TOCEntry* core_TableOfContents::Current() {
  return index_ < level_.size() ? &level_[index_] : nullptr;
}

core_TOCEntry* core_TableOfContents::Skipto(core_Record& record) {
  if (!engineDb_ || record.GetDatabase() != engineDb_) {
    // A record of another open of the same database still has its entry.
    if (!engineDb_ || !record.GetDatabase() ||
        !qdb::SameTextNoCase(record.GetDatabase()->GetId(), engineDb_->GetId())) {
      return nullptr;
    }
  }
  qdb::TocEntry entry;
  if (!engineDb_->Engine()->TocEntryOfRecord(record.GetNormalizedRecordNumber(), &entry).ok())
    return nullptr;
  // The level holding the entry must be loaded first, because Skipto(index) reaches only entries
  // of the loaded level.
  if (!LoadLevel(entry.parent)) return nullptr;
  for (unsigned long i = 0; i < level_.size(); ++i) {
    if (level_[i].id_ == entry.id) return Skipto(i);
  }
  return nullptr;
}

bool core_TableOfContents::Child() {
  core_TOCEntry* e = Current();
  if (!e || !e->hasChild_) return false;
  // e points into level_, which LoadLevel() clears; the id is passed by value, so it survives
  // that.
  return LoadLevel(e->id_);
}

// parent_ is the id of the entry whose children are loaded, and 0 marks the top. Going up loads
// the level that contains this entry and puts index_ on it. From the children of entry 7, itself a
// child of 3, the children of 3 are loaded with 7 current, so Child() leads back down.
bool core_TableOfContents::Parent() {
  if (!engineDb_ || parent_ == 0) return false;
  qdb::TocEntry parent;
  if (!engineDb_->Engine()->TocEntryById(parent_, &parent).ok()) return false;
  std::int64_t id = parent.id;
  if (!LoadLevel(parent.parent)) return false;
  for (unsigned long i = 0; i < level_.size(); ++i) {
    if (level_[i].id_ == id) index_ = i;
  }
  return true;
}

// ---- core_Help ----

core_Help::core_Help(core_Database* db) {
  // Topics are taken from the first member alone, even if other members have guides.
  core_Database* first = db ? db->GetMember(0) : nullptr;
  std::vector<qdb::GuideTopic> topics;
  if (!first || !first->Engine() || !first->Engine()->GuideTopics(&topics).ok()) return;
  for (const qdb::GuideTopic& t : topics) {
    // The number becomes a vector index, so the upper bound also limits how far topics_ can grow.
    // If topic 5 comes first, five slots are made and 1 to 4 stay default until filled; a repeated
    // number overwrites the earlier topic.
    if (t.number < 1 || t.number > 100000) continue;
    if (topics_.size() < static_cast<std::size_t>(t.number)) topics_.resize(t.number);
    core_HelpTopic& out = topics_[t.number - 1];
    out.number_ = t.number;
    out.type_ = t.type;
    out.title_ = t.title;
    out.text_ = t.text;
  }
}

// Topic numbers start at 1. A number out of range gets empty_, reset on each such call so that a
// caller's changes to it do not linger; the result is never null.
core_HelpTopic* core_Help::SkiptoTopic(unsigned long n) {
  if (n >= 1 && n <= topics_.size()) return &topics_[n - 1];
  empty_ = core_HelpTopic();
  return &empty_;
}

// ---- guide-topic codes ----

namespace {
const char kTopicDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
long TopicDigit(char c) {
  // strchr also finds the terminating zero, which would pass as digit 62, so a zero character is
  // ruled out first.
  const char* at = c ? std::strchr(kTopicDigits, c) : nullptr;
  return at ? at - kTopicDigits : -1;
}
}  // namespace

// Reads two base-62 digits, high digit first: "1A" is 1 * 62 + 10 = 72. Null, short or foreign
// text gives 0, the same result as "00"; characters after the second are ignored.
long core_DecodeGuideTopic(const char* two) {
  if (!two || !two[0] || !two[1]) return 0;
  long high = TopicDigit(two[0]), low = TopicDigit(two[1]);
  if (high < 0 || low < 0) return 0;
  return high * 62 + low;
}

// Inverse of core_DecodeGuideTopic() for 0 to 3843: 72 gives digits 1 and 10, so "1A". Numbers
// outside that range become "00".
std::string core_EncodeGuideTopic(long n) {
  if (n < 0 || n >= 62 * 62) return "00";
  return std::string{kTopicDigits[n / 62], kTopicDigits[n % 62]};
}

// ---- core_TitlePipe ----

core_TitlePipe::core_TitlePipe(core_Database* db) : db_(db) {}

prString core_TitlePipe::GetAll(void*) {
  if (!db_) return prString();
  const core_DBListInfo* info = db_->GetMember(0)->GetDatabaseInfo();
  std::string text = info->GetItem("titlescreen", "");
  // Without a title screen of its own, the first member is introduced by its name, dates and
  // description.
  if (text.empty()) {
    for (const char* part : {info->GetName(), info->GetDatesCovered(), info->GetDescription()}) {
      // The newline goes before a part only when text already holds one, so an empty part leaves
      // no blank line.
      if (part[0]) text += std::string(text.empty() ? "" : "\n") + part;
    }
  }
  return prString(text.data(), static_cast<unsigned>(text.size()));
}

// ---- core_StructureIndex ----

core_StructureIndex::core_StructureIndex(core_Database* db) {
  for (unsigned long m = 0; db && m < db->Count(); ++m) {
    qdb::OpenDatabase* engine = db->GetMember(m)->Engine();
    std::vector<qdb::StructureElement> list;
    // Members without a readable, non-empty index are passed over; the first one that has elements
    // supplies the whole list.
    if (!engine || !engine->StructureIndex(&list).ok() || list.empty()) continue;
    for (const qdb::StructureElement& e : list) elements_.emplace_back(e.element, e.long_name);
    break;
  }
}

// Start a walk here and continue with Next() while it returns true. False means there are no
// elements, and both getters then return "".
bool core_StructureIndex::First() {
  cursor_ = 0;
  return !elements_.empty();
}

// The cursor stops at size(), one past the last element, so further calls keep returning false and
// the getters return "".
bool core_StructureIndex::Next() {
  if (cursor_ >= elements_.size()) return false;
  ++cursor_;
  return cursor_ < elements_.size();
}

const char* core_StructureIndex::GetElementName() const {
  return cursor_ < elements_.size() ? elements_[cursor_].first.c_str() : "";
}

const char* core_StructureIndex::GetLongName() const {
  return cursor_ < elements_.size() ? elements_[cursor_].second.c_str() : "";
}
