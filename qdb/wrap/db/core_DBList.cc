// core_DBList.cc: opening databases and selections by identifier and by
// position; the list over one backend.
#include "coreapi/core_DBList.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_QXUrl.h"
#include "qdb/backend/Backend.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {
// One function for all lists in the process. OpenPositions calls it on each single database it
// opens, members of a selection included, but not on the selection itself.
core_DatabaseInitFunction gInitFunction = nullptr;

std::string JoinComma(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}
}  // namespace

// Links keep the databases they opened from a list; they go with the list.
core_DBList::~core_DBList() { core_QXURL::ReleaseTargetsOf(this); }

void core_DBList::SetDatabaseInitFunction(core_DatabaseInitFunction fn) { gInitFunction = fn; }
core_DatabaseInitFunction core_DBList::GetDatabaseInitFunction() { return gInitFunction; }

// The position in the list, or -1 for null or an unknown identifier. Blanks around the identifier
// and the case of letters do not matter. A position holds only until the next Refresh that changes
// the list.
long core_DBList::LocateDB(const char* id) {
  if (!id) return -1;
  std::string want = qdb::TrimBlanks(id);
  unsigned long n = Count();
  for (unsigned long i = 0; i < n; ++i) {
    core_DBListInfo* info = GetDbInfo(i);
    if (info && qdb::SameTextNoCase(info->GetId(), want)) return static_cast<long>(i);
  }
  return -1;
}

// Positions as comma text, in the order asked. One unknown identifier empties the whole answer,
// whereas CreateDB opens the ones it can find.
prString core_DBList::LocateMultipleDBs(const char* ids) {
  std::string out;
  for (const std::string& id : qdb::CommaPieces(ids ? ids : "")) {
    long pos = LocateDB(id.c_str());
    if (pos < 0) return prString();
    out += (out.empty() ? "" : ",") + std::to_string(pos);
  }
  return prString(out.c_str());
}

// Unknown identifiers stay in as position -1, so that OpenPositions can name them in its error or
// in "qx.remove.dbs".
core_Database* core_DBList::CreateDB(const char* ids) {
  std::vector<std::string> asked = qdb::CommaPieces(ids ? ids : "");
  std::vector<long> positions;
  for (const std::string& id : asked) positions.push_back(LocateDB(id.c_str()));
  return OpenPositions(positions, asked);
}

// The same as CreateDB, but the text holds positions such as "0,2", the form LocateMultipleDBs
// gives.
core_Database* core_DBList::CreateMultipleDBs(const char* text) {
  std::vector<std::string> pieces = qdb::CommaPieces(text ? text : "");
  std::vector<long> positions;
  std::vector<std::string> asked;
  for (const std::string& p : pieces) {
    char* end = nullptr;
    long n = std::strtol(p.c_str(), &end, 10);
    // The whole piece must be a number within the list: "2x", "-1" and a number equal to Count()
    // are all marked -1.
    bool good = end && *end == 0 && n >= 0 && static_cast<unsigned long>(n) < Count();
    positions.push_back(good ? n : -1);
    core_DBListInfo* info = good ? GetDbInfo(n) : nullptr;
    // Errors speak of the identifier where there is one, and of the text as given otherwise.
    asked.push_back(info ? info->GetId() : p);
  }
  return OpenPositions(positions, asked);
}

// The common end of CreateDB and CreateMultipleDBs. positions and asked run in parallel, with -1
// for what was not found. One position gives a plain database, several give a selection, even when
// only one member opens. The caller owns the result.
core_Database* core_DBList::OpenPositions(const std::vector<long>& positions,
                                          const std::vector<std::string>& asked) {
  auto open = [&](std::size_t k) -> core_Database* {
    if (positions[k] < 0) {
      core_ErrorSet(qdb::kErrDatabaseUnknown,
                    ("Database " + asked[k] + " is not available").c_str());
      return nullptr;
    }
    // OpenEntry is called on the list's own class, so a list behind a login can refuse here.
    core_Database* db = OpenEntry(static_cast<unsigned long>(positions[k]));
    if (db && gInitFunction) gInitFunction(db);
    return db;
  };
  // Nothing asked is no failure: the caller goes on to its other ways of
  // choosing databases, and must not find an error from here.
  if (positions.empty()) return nullptr;
  // A single database needs no summary: the error set by open stands as it is.
  if (positions.size() == 1) return open(0);

  auto group = std::make_unique<core_GroupDatabase>(this);
  std::vector<std::string> failed;
  std::string lastError;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    core_Database* member = open(k);
    if (!member) {
      failed.push_back(asked[k]);
      // Saved at once, because the next member may replace the core error status.
      lastError = core_ErrorText();
      continue;
    }
    // The group owns the member from here on.
    group->AddMember(member);
  }
  if (group->Count() == 0) {
    core_ErrorSet(qdb::kErrDatabaseOpen,
                  ("None of the databases could be opened: " + lastError).c_str());
    return nullptr;
  }
  // The selection opened; the failures travel in "qx.remove.dbs" only.
  core_ErrorReset();
  // With "A,B,C" asked and only B failing, the selection holds A and C and this item is "B".
  if (!failed.empty())
    group->GetDatabaseInfo()->StoreItem("qx.remove.dbs", JoinComma(failed).c_str());
  // Done once all members are in; a groupSort_ of 0 keeps the order asked for.
  if (groupSort_) group->SortMembers(groupSort_);
  return group.release();
}

// ---- core_CoreDBList ----

struct core_CoreDBList::Impl {
  std::unique_ptr<qdb::Backend> backend;
  std::vector<qdb::DatabaseEntry> entries;
  std::vector<std::unique_ptr<core_DBListInfo>> infos;    // parallel to entries
  std::vector<std::unique_ptr<core_DBListInfo>> retired;  // of entries gone; pointers stay valid
  bool listed = false;
  std::uint64_t generation = 0;  // of the backend's listing held in entries
};

core_CoreDBList::core_CoreDBList() : impl_(std::make_unique<Impl>()) {}

core_CoreDBList::core_CoreDBList(std::unique_ptr<qdb::Backend> backend)
    : impl_(std::make_unique<Impl>()) {
  impl_->backend = std::move(backend);
}

// The shared opens are keyed by the backend's address, so they must be forgotten before the
// backend is destroyed.
core_CoreDBList::~core_CoreDBList() {
  if (core_DatabaseSanctuary::Sharer && impl_->backend)
    core_DatabaseSanctuary::Sharer->Forget(impl_->backend.get());
}

void core_CoreDBList::SetBackend(std::unique_ptr<qdb::Backend> backend) {
  if (core_DatabaseSanctuary::Sharer && impl_->backend)
    core_DatabaseSanctuary::Sharer->Forget(impl_->backend.get());
  impl_->backend = std::move(backend);
  // The entries of the old backend are replaced at the next use, when EnsureListed sees the
  // cleared flag.
  impl_->listed = false;
  impl_->generation = 0;
}

// Lists on first use only. Refresh sets the flag before it does anything else, so a failed listing
// is not repeated by each Count or GetDbInfo; it takes an explicit Refresh.
void core_CoreDBList::EnsureListed() {
  if (impl_->listed) return;
  BeforeFirstUse();
  Refresh();
}

bool core_CoreDBList::Refresh() {
  impl_->listed = true;
  if (!impl_->backend) return false;
  std::vector<qdb::DatabaseEntry> fresh;
  bool changed = true;
  qdb::Status s = impl_->backend->ListIfChanged(&impl_->generation, &changed, &fresh);
  if (!s.ok()) {
    // The generation is dropped, while the entries of the last good listing stay in use.
    impl_->generation = 0;
    core_ErrorSet(qdb::kErrDatabaseOpen, s.message().c_str());
    return false;
  }
  // The same listing as before: the entries and their information stand.
  if (!changed) return true;
  std::vector<std::unique_ptr<core_DBListInfo>> infos;
  for (const qdb::DatabaseEntry& e : fresh) {
    std::unique_ptr<core_DBListInfo> info;
    // An information object is carried over by identifier, so pointers that callers and open
    // databases hold stay the same across a refresh. A carried object keeps its items; just the
    // entry facts below are set again.
    for (std::size_t k = 0; k < impl_->entries.size(); ++k) {
      // An object already moved out is null here, so a second entry with the same identifier gets
      // a new one.
      if (impl_->infos[k] && qdb::SameTextNoCase(impl_->entries[k].id, e.id)) {
        info = std::move(impl_->infos[k]);
        break;
      }
    }
    if (!info) {
      info = std::make_unique<core_DBListInfo>();
      for (const auto& [name, value] : e.items) info->StoreItem(name.c_str(), value.c_str());
      // L01 and L03 are filled from the identifier and the name only where the entry does not give
      // them.
      if (!info->GetItem("L01")) info->StoreItem("L01", e.id.c_str());
      if (!info->GetItem("L03")) info->StoreItem("L03", info->GetName());
    }
    // The address is the directory of the database: "/data/x/y" gives "/data/x", and a bare "y"
    // gives ".".
    ServerInfo server{"local", std::filesystem::path(e.location).parent_path().string(), 0};
    if (server.address.empty()) server.address = ".";
    info->SetEntryFacts(e.has_fulltext, e.has_sgml, e.fulltext_field,
                        static_cast<unsigned long>(e.records), server, e.has_thesaurus);
    infos.push_back(std::move(info));
  }
  // What is left was not carried over. It is retired rather than freed, since an open database may
  // still point to it.
  for (auto& old : impl_->infos) {
    if (old) impl_->retired.push_back(std::move(old));
  }
  impl_->entries = std::move(fresh);
  impl_->infos = std::move(infos);
  return true;
}

unsigned long core_CoreDBList::Count() {
  EnsureListed();
  return impl_->entries.size();
}

core_DBListInfo* core_CoreDBList::GetDbInfo(unsigned long i) {
  EnsureListed();
  return i < impl_->infos.size() ? impl_->infos[i].get() : nullptr;
}

void core_CoreDBList::Disconnect() {}

bool core_CoreDBList::NeedsServer() const {
  return impl_->backend && impl_->backend->NeedsServer();
}

// Opens entry i, sharing an engine that is already open for the same backend and location when a
// sharer is set. Each call still makes a new core_Database, which the caller owns.
core_Database* core_CoreDBList::OpenEntry(unsigned long i) {
  EnsureListed();
  if (i >= impl_->entries.size()) return nullptr;
  const qdb::DatabaseEntry& entry = impl_->entries[i];
  std::shared_ptr<qdb::OpenDatabase> engine;
  core_DatabaseSanctuary* sharer = core_DatabaseSanctuary::Sharer;
  if (sharer) engine = sharer->Find(impl_->backend.get(), entry.location);
  if (!engine) {
    qdb::Status s = impl_->backend->Open(entry, &engine);
    if (!s.ok()) {
      core_ErrorSet(qdb::kErrDatabaseOpen,
                    ("Database " + entry.id + " cannot be opened: " + s.message()).c_str());
      return nullptr;
    }
    // Added only after a successful open, so failures are tried again next time.
    if (sharer) sharer->Add(impl_->backend.get(), entry.location, engine);
  }
  // The database borrows this list, its information object and the backend; only the engine is
  // held jointly.
  auto* db = new core_Database(NeedsServer() ? 1 : 0, this, impl_->infos[i].get());
  db->AttachEngine(std::move(engine), impl_->backend.get(), entry.location);
  return db;
}
