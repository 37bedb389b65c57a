// core_Database.cc: single databases, selections, the client byte map.
#include "coreapi/core_Database.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "coreapi/core_DatabaseSanctuary.h"
#include "qdb/backend/Backend.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

// Two hexadecimal digits as a number: "E4" gives 228. Any other length, or text that strtol does
// not read to the end, gives -1. The copy is needed because a string_view need not end in a zero
// byte.
int Hex2(std::string_view s) {
  if (s.size() != 2) return -1;
  char buf[3] = {s[0], s[1], 0};
  char* end = nullptr;
  long v = std::strtol(buf, &end, 16);
  return (end == buf + 2) ? static_cast<int>(v) : -1;
}

}  // namespace

core_Database::core_Database(int type, core_DBList* list, core_DBListInfo* info)
    : type_(type), list_(list), info_(info) {}

// Gives back check-ins the caller left open, so the shared engine's count stays balanced. It runs
// while the members still exist, since a selection passes each check-out on to them.
core_Database::~core_Database() {
  while (checkIns_ > 0) ShareCheckOut();
}

// The backend and the location together are the key under which the sharer knows this engine. The
// backend is only borrowed and must outlive this object.
void core_Database::AttachEngine(std::shared_ptr<qdb::OpenDatabase> engine,
                                 const qdb::Backend* backend, std::string location) {
  engine_ = std::move(engine);
  backend_ = backend;
  location_ = std::move(location);
}

// The database that answers for the whole: itself when single, the first member of a selection, or
// null for an empty selection.
const core_Database* core_Database::First() const {
  if (type_ != 2) return this;
  return members_.empty() ? nullptr : members_.front().get();
}

unsigned long core_Database::Count() const { return type_ == 2 ? members_.size() : 1; }

core_Database* core_Database::GetMember(unsigned long i) {
  if (type_ != 2) return i == 0 ? this : nullptr;
  return i < members_.size() ? members_[i].get() : nullptr;
}

// Compares the identifier exactly, case included, unlike LocateDB in the list.
core_Database* core_Database::FindMember(const char* id) {
  if (!id) return nullptr;
  for (unsigned long i = 0; i < Count(); ++i) {
    core_Database* m = GetMember(i);
    if (std::string_view(m->GetId()) == id) return m;
  }
  return nullptr;
}

bool core_Database::IsOnline() const {
  if (type_ == 2) {
    // Without this an empty selection would count as online, as all_of is true for no members.
    if (members_.empty()) return false;
    return std::all_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->IsOnline(); });
  }
  return engine_ && backend_ && backend_->Available(location_);
}

// Check-ins are counted here as well as in the sharer, so that the destructor knows how many to
// undo. A member may be checked in more often than its selection.
void core_Database::ShareCheckIn() {
  ++checkIns_;
  if (type_ == 2) {
    for (auto& m : members_) m->ShareCheckIn();
  } else if (core_DatabaseSanctuary::Sharer && engine_) {
    core_DatabaseSanctuary::Sharer->CheckIn(backend_, location_);
  }
}

void core_Database::ShareCheckOut() {
  // A check-out without a check-in does nothing, so it cannot take away another user's hold on the
  // shared engine.
  if (checkIns_ == 0) return;
  --checkIns_;
  if (type_ == 2) {
    for (auto& m : members_) m->ShareCheckOut();
  } else if (core_DatabaseSanctuary::Sharer && engine_) {
    core_DatabaseSanctuary::Sharer->CheckOut(backend_, location_);
  }
}

bool core_Database::HasFulltext() const {
  if (type_ == 2)
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->HasFulltext(); });
  return info_->HasFulltext();
}

bool core_Database::HasSGML() const {
  if (type_ == 2)
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->HasSGML(); });
  return info_->HasSGML();
}

bool core_Database::HasTableofcontents() const {
  if (type_ == 2) {
    return std::any_of(members_.begin(), members_.end(),
                       [](const auto& m) { return m->HasTableofcontents(); });
  }
  // The item answers without touching the engine; otherwise the table of contents has to have at
  // least one top entry.
  if (info_->GetItem("SGML.TOC.DBID", "")[0] != 0) return true;
  std::vector<qdb::TocEntry> top;
  return engine_ && engine_->TocChildren(0, &top).ok() && !top.empty();
}

const char* core_Database::GetFulltextFieldname() const {
  const core_Database* f = First();
  return f ? f->info_->GetFulltextFieldname() : "";
}

// The definition's own list wins, else the choice depends on whether there is full text. A
// selection uses its first member's answer, and an empty one gives "".
const char* core_Database::DefaultShowFields() const {
  const core_Database* f = First();
  if (!f) return "";
  if (f != this) return f->DefaultShowFields();
  const char* own = info_->GetItem("defaultshow", "");
  // Kept in the object because a pointer is returned; it holds until the next call of this method.
  // Print and download have their own places, so the three results can be held side by side.
  defaults_[0] = own[0] ? own : (HasFulltext() ? "*R,HITS" : "*A,HITS");
  return defaults_[0].c_str();
}

const char* core_Database::DefaultPrintFields() const {
  const core_Database* f = First();
  if (!f) return "";
  if (f != this) return f->DefaultPrintFields();
  const char* own = info_->GetItem("defaultprint", "");
  defaults_[1] = own[0] ? own : (HasFulltext() ? "*R,HITS" : "*A,HITS");
  return defaults_[1].c_str();
}

const char* core_Database::DefaultDownloadFields() const {
  const core_Database* f = First();
  if (!f) return "";
  if (f != this) return f->DefaultDownloadFields();
  const char* own = info_->GetItem("defaultdownload", "");
  // The fallback has no HITS here, unlike those for showing and printing.
  defaults_[2] = own[0] ? own : (HasFulltext() ? "*R" : "*A");
  return defaults_[2].c_str();
}

// Builds the byte map that TransformToDatabase applies. Members are set up first, each judging by
// its own character set. The old map is always cleared, so a null map or another target turns the
// mapping off.
void core_Database::SetClientTransformation(const char* /*from*/, const char* to, const char* map) {
  for (auto& m : members_) m->SetClientTransformation(nullptr, to, map);
  for (auto& s : map_) s.clear();
  mapped_ = false;
  // Only a database whose own character set is the target gets the map.
  const char* own = info_->GetItem("C00.ALL", "");
  if (!to || !map || strcasecmp(own, to) != 0) return;
  for (const std::string& entry : qdb::CommaPieces(map)) {
    std::size_t colon = entry.find(':');
    std::size_t eq = entry.find('=');
    std::size_t gt = entry.find('>');
    // A range has the form "61:7A=41" or "61:7A>20". With "=" the target moves along, so 61
    // becomes 41 and 62 becomes 42; with ">" every byte of the range becomes 20.
    if (colon == 2) {
      int from = Hex2(std::string_view(entry).substr(0, 2));
      std::size_t op = (gt != std::string::npos) ? gt : eq;
      // The operator must stand right after the second pair. This also makes sure the entry is
      // long enough for the two substr calls below.
      if (op != 5) continue;
      int upto = Hex2(std::string_view(entry).substr(3, 2));
      int target = Hex2(std::string_view(entry).substr(6));
      // Malformed and backward ranges are skipped; the other entries still count.
      if (from < 0 || upto < from || target < 0) continue;
      for (int b = from; b <= upto; ++b) {
        int t = (gt != std::string::npos) ? target : target + (b - from);
        // A moving target stops at the last byte value: "F0:FF=F8" maps F0 to F7 and leaves F8 to
        // FF unmapped.
        if (t > 255) break;
        map_[b] = std::string(1, static_cast<char>(t));
      }
      mapped_ = true;
    } else if (eq == 2) {
      int from = Hex2(std::string_view(entry).substr(0, 2));
      std::string_view rest = std::string_view(entry).substr(3);
      if (from < 0 || (rest.size() != 2 && rest.size() != 4)) continue;
      int a = Hex2(rest.substr(0, 2));
      int b = rest.size() == 4 ? Hex2(rest.substr(2, 2)) : 0;
      if (a < 0 || b < 0) continue;
      map_[from] = std::string(1, static_cast<char>(a));
      if (rest.size() == 4) map_[from].push_back(static_cast<char>(b));
      mapped_ = true;
    }
  }
}

void core_Database::SetCurrentCharset(const char* charset) {
  charset_ = charset ? charset : "";
  for (auto& m : members_) m->SetCurrentCharset(charset);
}

// Replaces each byte by its mapped text; bytes without an entry pass unchanged. The result can be
// longer than the input, as an entry may hold two bytes.
std::string core_Database::TransformToDatabase(std::string_view text) const {
  if (!mapped_) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The cast matters where char is signed: byte E4 would otherwise be the index -28.
    const std::string& m = map_[static_cast<unsigned char>(c)];
    if (m.empty()) {
      out.push_back(c);
    } else {
      out += m;
    }
  }
  return out;
}

void* core_Database::GetCoreObject() const { return const_cast<core_Database*>(this); }

// ---- core_GroupDatabase ----

core_GroupDatabase::core_GroupDatabase(core_DBList* list) : core_Database(2, list, &ownInfo_) {}

core_GroupDatabase::~core_GroupDatabase() = default;

// Takes ownership of the member and works out the selection's information anew from all members,
// so it stays right for each size the selection passes through. Null is ignored.
void core_GroupDatabase::AddMember(core_Database* member) {
  if (!member) return;
  members_.emplace_back(member);
  // The selection's information: the items every member has with the same
  // value, then the facts of the selection itself.
  const core_DBListInfo* first = members_.front()->GetDatabaseInfo();
  // Built aside, because ownInfo_ is still read further down for the items callers stored.
  core_DBListInfo info;
  for (const core_ConfigItem* it = first->FirstItem(); it; it = first->NextItem()) {
    bool shared = std::all_of(members_.begin(), members_.end(), [&](const auto& m) {
      const char* v = m->GetDatabaseInfo()->GetItem(it->GetName());
      return v && std::string_view(v) == it->GetValue();
    });
    if (shared) info.StoreItem(it->GetName(), it->GetValue());
  }
  std::string ids, thesauri;
  std::set<std::string> seen;
  for (const auto& m : members_) {
    ids += (ids.empty() ? "" : ",") + std::string(m->GetId());
    for (const std::string& t : qdb::CommaPieces(m->GetDatabaseInfo()->GetThesaurusId())) {
      // A thesaurus shared by several members is listed once, at its first place, and seen.size()
      // is the count stored below. Members giving "T1" and "T1,T2" yield "T1,T2" and 2.
      if (seen.insert(t).second) thesauri += (thesauri.empty() ? "" : ",") + t;
    }
  }
  info.StoreItem("id", ids.c_str());
  info.StoreItem("L01", ids.c_str());
  // These are stored whether or not the members agree: set identifier and name are those of the
  // first member.
  info.StoreItem("setid", first->GetSetid());
  info.StoreItem("name", first->GetName());
  info.StoreItem("thesaurus", thesauri.c_str());
  if (!thesauri.empty()) info.StoreItem("THESAURUSCOUNT", static_cast<long>(seen.size()));
  // Items callers stored on the selection before survive.
  for (const core_ConfigItem* it = ownInfo_.FirstItem(); it; it = ownInfo_.NextItem()) {
    if (!info.GetItem(it->GetName())) info.StoreItem(it->GetName(), it->GetValue());
  }
  ownInfo_.SetConfig(&info, false);
  bool thesaurus = std::any_of(members_.begin(), members_.end(),
                               [](const auto& m) { return m->GetDatabaseInfo()->HasThesaurus(); });
  // The record count of a selection is given as 0; the server is that of the first member.
  ownInfo_.SetEntryFacts(HasFulltext(), HasSGML(), GetFulltextFieldname(), 0,
                         members_.front()->GetDatabaseInfo()->GetServerInfo(), thesaurus);
}

// Reorders the members only for this one sort value; any other leaves them as they were added.
void core_GroupDatabase::SortMembers(int sort) {
  if (sort != DescendingDateInSetOrder) return;
  // Sets in the order they first appear; inside a set, newest first.
  std::vector<std::string> setOrder;
  for (const auto& m : members_) {
    std::string s = m->GetSetid();
    if (std::find(setOrder.begin(), setOrder.end(), s) == setOrder.end()) setOrder.push_back(s);
  }
  // The place of a database's set in setOrder. Each set was entered above, so the search always
  // finds one.
  auto rank = [&](const core_Database& d) {
    return std::find(setOrder.begin(), setOrder.end(), std::string(d.GetSetid())) -
           setOrder.begin();
  };
  std::stable_sort(members_.begin(), members_.end(), [&](const auto& a, const auto& b) {
    // Sets come first: with members of sets B, A, B the two of B lead and A follows, whatever
    // their dates.
    if (rank(*a) != rank(*b)) return rank(*a) < rank(*b);
    std::string da = a->GetDatabaseInfo()->GetDatesCovered(),
                db = b->GetDatabaseInfo()->GetDatesCovered();
    // Dates are compared as text, the greater first; equal dates fall back to the identifier, also
    // descending.
    if (da != db) return da > db;
    return std::string(a->GetId()) > std::string(b->GetId());
  });
}
