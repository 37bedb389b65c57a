// core_FieldTable.cc: field tables of databases and selections, the groups
// over them, and core_Field.
#include "coreapi/core_FieldTable.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "coreapi/core_Database.h"
#include "coreapi/core_FieldGroups.h"
#include "platform/AsciiText.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/FieldTable.h"
#include "qdb/wrap/db/ClientErrors.h"

namespace {

// Limits how deep Expand follows sets within sets. A set reached at depth 8 adds nothing, which
// ends the recursion when sets name each other; a plain field at that depth is still added.
constexpr int kMaxSetDepth = 8;

std::string Upper(const std::string& s) { return platform::ToUpper(s); }

}  // namespace

// Builds core_Field values; a friend of core_Field.
struct core_FieldMaker {
  // core_ borrows the address of the engine's own field, so it is valid only as long as that field
  // list stays in place.
  static core_Field FromEngine(core_Database* db, const qdb::Field& f) {
    core_Field out(db);
    out.shortName_ = f.short_name;
    out.longName_ = f.long_name;
    out.fieldType_ = 0;
    out.isSet_ = f.IsSet();
    out.indexType_ = out.isSet_ ? 0 : f.index_type;
    out.flags_ = out.engineFlags_ = f.flags;
    // Joins the names with commas, the form Expand splits again: "TI" and "AU" become "TI,AU".
    for (const std::string& m : f.members) out.members_ += (out.members_.empty() ? "" : ",") + m;
    out.displayLevel_ = f.display_level;
    out.core_ = &f;
    return out;
  }
  static core_Field Added(core_Database* db, const core_DBListInfo::AddedField& a) {
    core_Field out(db);
    out.shortName_ = a.shortName;
    out.longName_ = a.longName;
    out.isSet_ = true;
    out.members_ = a.members;
    out.flags_ = out.engineFlags_ = a.hidden ? static_cast<unsigned long>(qdb::kFlagHidden) : 0ul;
    return out;
  }
  static core_Field Group(core_Database* db, const char* shortName, const char* longName,
                          unsigned long flags, int indexType, const std::string& members) {
    core_Field out(db);
    out.shortName_ = shortName;
    out.longName_ = longName;
    out.fieldType_ = 2;
    out.isSet_ = true;
    out.indexType_ = indexType;
    out.flags_ = flags;
    // The Is... tests read engineFlags_, so a group answers them from this fixed set, whatever
    // flags it was registered with; those stay in flags_.
    out.engineFlags_ =
        qdb::kFlagSearchable | qdb::kFlagShowable | qdb::kFlagPrintable | qdb::kFlagDownloadable;
    out.members_ = members;
    return out;
  }
  static void SetApp(core_Field& f, long value) {
    f.app_ = value;
    // A separate mark is needed because 0 is a possible application value.
    f.hasApp_ = true;
  }
};

// ---- core_Field ----

core_Field::core_Field(core_Database* db, const FieldInfo_t* /*info*/) : db_(db) {}

// Starts from a blank field, so a name that is not found leaves only setName_ filled. The
// comparison ignores case and surrounding blanks, while setName_ keeps the text as it was given.
bool core_Field::SetField(const char* name) {
  std::string asked = name ? name : "";
  core_Database* db = db_;
  *this = core_Field(db);
  setName_ = asked;
  if (!db) return false;
  core_FieldTable table(db);
  for (const core_Field& f : table.Catalog()) {
    if (qdb::SameTextNoCase(f.shortName_, qdb::TrimBlanks(asked))) {
      *this = f;
      // Set again because copying f has just overwritten it.
      setName_ = asked;
      return true;
    }
  }
  return false;
}

bool core_Field::IsSearchable() const { return engineFlags_ & qdb::kFlagSearchable; }
bool core_Field::IsShowable() const { return engineFlags_ & qdb::kFlagShowable; }
bool core_Field::IsPrintable() const { return engineFlags_ & qdb::kFlagPrintable; }
bool core_Field::IsDownloadable() const { return engineFlags_ & qdb::kFlagDownloadable; }
bool core_Field::IsHidden() const { return engineFlags_ & qdb::kFlagHidden; }
bool core_Field::IsFocusItem() const { return engineFlags_ & qdb::kFlagFocus; }
bool core_Field::IsDisplayableIndex() const { return engineFlags_ & qdb::kFlagDisplayIndex; }
bool core_Field::IsRecordSortable() const { return engineFlags_ & qdb::kFlagSortable; }
bool core_Field::IsRangeSearchable() const { return engineFlags_ & qdb::kFlagRange; }
bool core_Field::IsUniversal() const { return engineFlags_ & qdb::kFlagUniversal; }
bool core_Field::IsFullText() const { return engineFlags_ & (qdb::kFlagFullText | qdb::kFlagSgml); }
bool core_Field::IsWideTable() const { return engineFlags_ & qdb::kFlagWide; }
bool core_Field::IsDotIndexed() const { return engineFlags_ & qdb::kFlagDotIndexed; }

// Stores the application value with each member database that has this field, and returns true if
// at least one has it. Without a value set, nothing is written.
bool core_Field::Update() {
  if (!db_ || shortName_.empty() || !hasApp_) return false;
  bool any = false;
  for (unsigned long i = 0; i < db_->Count(); ++i) {
    core_Database* m = db_->GetMember(i);
    // Each member gets a table of its own, because a field of the whole selection may be absent
    // from some members.
    core_FieldTable table(m);
    bool has = std::any_of(
        table.Catalog().begin(), table.Catalog().end(),
        [&](const core_Field& f) { return qdb::SameTextNoCase(f.shortName_, shortName_); });
    if (!has) continue;
    // The upper-case key must match the one Build uses, or the value would not be found again.
    m->GetDatabaseInfo()->ApplicationValues()[Upper(shortName_)] = app_;
    any = true;
  }
  return any;
}

// ---- core_FieldTable ----

core_FieldTable::core_FieldTable(core_Database* db) : db_(db) {
  Build();
  ClearContext();
}

// Gathers the fields member by member, then computes the groups from them, and last applies the
// registered groups. The order matters, since group member lists and registered tests run over the
// finished fields.
void core_FieldTable::Build() {
  fields_.clear();
  if (!db_) return;
  auto seen = [&](const std::string& name) {
    return std::any_of(fields_.begin(), fields_.end(), [&](const core_Field& f) {
      return qdb::SameTextNoCase(f.shortName_, name);
    });
  };
  for (unsigned long i = 0; i < db_->Count(); ++i) {
    core_Database* m = db_->GetMember(i);
    if (!m) continue;
    core_DBListInfo* info = m->GetDatabaseInfo();
    if (qdb::OpenDatabase* engine = m->Engine()) {
      for (const qdb::Field& f : engine->fields().all()) {
        // The first definition of a name wins, ignoring case, so a field shared by two members
        // appears once, as the earlier member describes it.
        if (seen(f.short_name)) continue;
        fields_.push_back(core_FieldMaker::FromEngine(db_, f));
      }
    }
    for (const auto& added : info->AddedFields()) {
      if (!seen(added.shortName)) fields_.push_back(core_FieldMaker::Added(db_, added));
    }
    // Covers the fields of earlier members too, so a later member can supply a value they lacked;
    // one already set is not replaced.
    for (core_Field& f : fields_) {
      auto it = info->ApplicationValues().find(Upper(f.shortName_));
      if (it != info->ApplicationValues().end() && !f.hasApp_)
        core_FieldMaker::SetApp(f, it->second);
    }
  }
  // Must be taken before any group is appended, as ClearContext and the loops below use it as the
  // end of the ordinary fields.
  groupsStart_ = fields_.size();
  std::string all, reference, freeText, separate;
  auto add = [](std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ",") + name;
  };
  for (std::size_t k = 0; k < groupsStart_; ++k) {
    const core_Field& f = fields_[k];
    // Sets are left out, so the computed lists name single fields only.
    if (f.isSet_) continue;
    unsigned long fl = f.engineFlags_;
    if (fl & qdb::kFlagAll) add(all, f.shortName_);
    if (!(fl & (qdb::kFlagHidden | qdb::kFlagFullText | qdb::kFlagSgml)))
      add(reference, f.shortName_);
    // A searchable field of index type 2 without the range flag lands in both *F and *SEPARATE;
    // one of type 3 goes into *SEPARATE alone of these two.
    if ((fl & qdb::kFlagSearchable) && (f.indexType_ == 1 || f.indexType_ == 2) &&
        !(fl & qdb::kFlagRange)) {
      add(freeText, f.shortName_);
    }
    if (f.indexType_ == 2 || f.indexType_ == 3) add(separate, f.shortName_);
  }
  struct GroupDef {
    std::string shortName, longName;
    unsigned long flags;
    int indexType;
    std::string members;
  };
  std::vector<GroupDef> groups;
  if (db_->HasFulltext()) groups.push_back({"*R", "ALL REFERENCE", 0x1007, 0, reference});
  groups.push_back({"*A", "All Fields", 7, 0, all});
  // Has no members of its own; a registration can supply them.
  groups.push_back({"*H", "Fields With Hits", 7, 0, ""});
  groups.push_back({"*F", "Free text fields", 0x1027, 2, freeText});
  groups.push_back({"*SEPARATE", "Fields with separate indexes", 0x1027, 0, separate});
  auto find = [&](const std::string& name) {
    return std::find_if(groups.begin(), groups.end(),
                        [&](const GroupDef& g) { return qdb::SameTextNoCase(g.shortName, name); });
  };
  std::vector<std::string> registered;
  for (unsigned long i = 0; i < db_->Count(); ++i) {
    for (const auto& r : db_->GetMember(i)->GetDatabaseInfo()->RegisteredGroups()) {
      // Find maps the same alias, so a group registered as HITS is reached by either name.
      std::string name = qdb::SameTextNoCase(r.shortName, "HITS") ? "*H" : r.shortName;
      bool seenHere = std::any_of(registered.begin(), registered.end(), [&](const std::string& n) {
        return qdb::SameTextNoCase(n, name);
      });
      if (seenHere) continue;  // the first member's registration wins
      registered.push_back(name);
      GroupDef def{name, r.longName, r.flags, r.indexType, r.members};
      auto builtin = find(name);
      // An explicit member list comes first, then the fields that pass the test, then the built-in
      // group's list. Registering *A with neither members nor test thus keeps the computed list
      // but takes the new long name, flags and index type.
      if (def.members.empty() && r.test) {
        for (std::size_t k = 0; k < groupsStart_; ++k) {
          if (!fields_[k].isSet_ && r.test(fields_[k])) add(def.members, fields_[k].shortName_);
        }
      } else if (def.members.empty() && builtin != groups.end()) {
        def.members = builtin->members;
      }
      // Overwrites in place, so a redefined built-in group keeps its position in the catalog.
      if (builtin != groups.end()) {
        *builtin = def;
      } else {
        groups.push_back(def);
      }
    }
  }
  for (const GroupDef& g : groups) {
    fields_.push_back(core_FieldMaker::Group(db_, g.shortName.c_str(), g.longName.c_str(), g.flags,
                                             g.indexType, g.members));
  }
}

// coreObject must point to a core_Database. The groups are stored with every member's database
// info, and a field table shows them only when its Build runs afterwards. The result counts
// accepted records, not members.
std::size_t core_RegisterFieldGroups(void* coreObject, const core_FieldGroupRecord* records,
                                     std::size_t count) {
  auto* db = static_cast<core_Database*>(coreObject);
  if (!db || !records) return 0;
  std::size_t done = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const core_FieldGroupRecord& r = records[k];
    // Skipped records are not counted: of three records, one with kind 1, the result is 2.
    if (r.kind != 2 || !r.shortName || !r.shortName[0]) continue;
    core_DBListInfo::RegisteredGroup group{r.shortName,
                                           r.longName ? r.longName : r.shortName,
                                           r.members ? r.members : "",
                                           r.flags,
                                           r.indexType,
                                           r.isMember};
    for (unsigned long i = 0; i < db->Count(); ++i) {
      auto& list = db->GetMember(i)->GetDatabaseInfo()->RegisteredGroups();
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& g) {
        return qdb::SameTextNoCase(g.shortName, group.shortName);
      });
      // Registering a name again, in whatever case, replaces the earlier group instead of adding a
      // second.
      if (it != list.end()) {
        *it = group;
      } else {
        list.push_back(group);
      }
    }
    ++done;
  }
  return done;
}

void core_FieldTable::ClearContext() {
  context_.assign(fields_.begin(), fields_.begin() + static_cast<long>(groupsStart_));
}

// The result points into fields_, so the next Build makes it invalid.
const core_Field* core_FieldTable::Find(const char* name) const {
  std::string want = qdb::TrimBlanks(name ? name : "");
  if (qdb::SameTextNoCase(want, "HITS")) want = "*H";
  for (const core_Field& f : fields_) {
    if (qdb::SameTextNoCase(f.shortName_, want)) return &f;
  }
  return nullptr;
}

// Appends the plain fields under f, depth first, each name once. With A holding "TI,B" and B
// holding "AU,TI", expanding A gives TI, AU.
void core_FieldTable::Expand(const core_Field& f, int depth, std::vector<core_Field>& out) const {
  auto present = [&](const core_Field& x) {
    return std::any_of(out.begin(), out.end(), [&](const core_Field& o) {
      return qdb::SameTextNoCase(o.shortName_, x.shortName_);
    });
  };
  if (!f.isSet_ || depth >= kMaxSetDepth) {
    if (!f.isSet_ && !present(f)) out.push_back(f);
    return;
  }
  for (const std::string& m : qdb::CommaPieces(f.members_)) {
    const core_Field* member = Find(m.c_str());
    // Skips a set that lists itself; longer loops are ended by the depth limit.
    if (member && member != &f) Expand(*member, depth + 1, out);
  }
}

// Blank criteria select all fields before the groups; otherwise the fields come in the order asked
// for. The returned size is the bound for Skipto.
unsigned long core_FieldTable::Lookup(const char* criteria, bool expand) {
  std::vector<std::string> names = qdb::CommaPieces(criteria ? criteria : "");
  if (names.empty()) {
    ClearContext();
    if (expand) {
      // Collected apart, because appending to context_ while the loop reads it could invalidate
      // the iteration.
      std::vector<core_Field> out;
      for (const core_Field& f : context_) Expand(f, 0, out);
      context_ = std::move(out);
    }
    return context_.size();
  }
  context_.clear();
  for (const std::string& name : names) {
    const core_Field* f = Find(name.c_str());
    // Unknown names are dropped silently, so the result can be shorter than the request.
    if (!f) continue;
    if (expand) {
      Expand(*f, 0, context_);
    } else if (std::none_of(context_.begin(), context_.end(), [&](const core_Field& o) {
                 return qdb::SameTextNoCase(o.shortName_, f->shortName_);
               })) {
      context_.push_back(*f);
    }
  }
  return context_.size();
}

// The pointer refers to the working copy and lasts until Lookup, ClearContext or AddField refills
// it.
core_Field* core_FieldTable::Skipto(unsigned long index) {
  return index < context_.size() ? &context_[index] : nullptr;
}

// Records the field as hidden with every member, replacing an earlier addition of that name. An
// engine field of the same name in a member still takes precedence there, as Build reads the
// engine's fields first.
bool core_FieldTable::AddField(const char* shortName, const char* longName, const char* members) {
  if (!db_ || !shortName || !shortName[0]) return false;
  core_DBListInfo::AddedField added{shortName, longName ? longName : "", members ? members : "",
                                    true};
  for (unsigned long i = 0; i < db_->Count(); ++i) {
    auto& list = db_->GetMember(i)->GetDatabaseInfo()->AddedFields();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) {
      return qdb::SameTextNoCase(a.shortName, shortName);
    });
    if (it != list.end()) {
      *it = added;
    } else {
      list.push_back(added);
    }
  }
  // Makes the addition visible in this table, at the cost of any narrowed context.
  Build();
  ClearContext();
  return true;
}
