// core_Thesaurus.cc: thesaurus terms, subheadings and the permuted list.
#include <algorithm>

#include "coreapi/core_Database.h"
#include "coreapi/core_PermutedList.h"
#include "coreapi/core_Term.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Text.h"

// ---- core_Subheadings ----

core_Subheadings::core_Subheadings(core_Database* db, int level) {
  // Only the first member is asked. Without a database or an engine, or if the call fails, the
  // list stays empty.
  core_Database* first = db ? db->GetMember(0) : nullptr;
  qdb::OpenDatabase* engine = first ? first->Engine() : nullptr;
  std::vector<qdb::Subheading> list;
  if (!engine || !engine->Subheadings(level, &list).ok()) return;
  for (const qdb::Subheading& s : list) items_.push_back({s.type, s.name, s.abbreviation});
}

// Builds the full list for the level, then keeps the items of one type: 8 for level 0, 16 for
// level 1. Any other level looks for type -1.
core_Subheadings core_Subheadings::Explode(core_Database* db, int level) {
  core_Subheadings all(db, level);
  core_Subheadings out;
  int wanted = level == 0 ? 8 : level == 1 ? 16 : -1;
  for (const Item& item : all.items_) {
    if (item.type == wanted) out.items_.push_back(item);
  }
  return out;
}

int core_Subheadings::GetType(unsigned long i) const {
  return i < items_.size() ? items_[i].type : 0;
}
const char* core_Subheadings::GetName(unsigned long i) const {
  return i < items_.size() ? items_[i].name.c_str() : "";
}
const char* core_Subheadings::GetAbbreviation(unsigned long i) const {
  return i < items_.size() ? items_[i].abbreviation.c_str() : "";
}

// ---- core_Term ----

core_Term::core_Term(core_Database* db, const char* term) {
  // Members are tried in order and the first one that knows the term supplies everything; entries
  // from different members are not merged.
  for (unsigned long m = 0; db && m < db->Count() && !found_; ++m) {
    core_Database* member = db->GetMember(m);
    qdb::OpenDatabase* engine = member->Engine();
    qdb::TermInfo info;
    bool found = false;
    if (!engine || !engine->LookupTerm(term ? term : "", &info, &found).ok() || !found) continue;
    found_ = true;
    // id_ has meaning only to this member's engine, so later calls such as SetTree must go through
    // holder_.
    holder_ = member;
    id_ = info.id;
    preferred_ = info.preferred;
    term_ = info.term;
    searchField_ = info.search_field;
    // The engine's own search field comes first, then the database's "thesaurus.field" item, and
    // "SU" if both are empty.
    if (searchField_.empty())
      searchField_ = member->GetDatabaseInfo()->GetItem("thesaurus.field", "");
    if (searchField_.empty()) searchField_ = "SU";
    for (const auto& [label, text] : info.notes) {
      // Labels and notes are parallel lists: index i in one describes index i in the other.
      labels_.push_back(label);
      notes_.emplace_back(text);
    }
    engine->RelatedTerms(id_, qdb::Relation::kRelated, &related_);
    engine->RelatedTerms(id_, qdb::Relation::kBroader, &broader_);
    engine->RelatedTerms(id_, qdb::Relation::kNarrower, &narrower_);
    engine->RelatedTerms(id_, qdb::Relation::kUsedFor, &usedFor_);
    engine->RelatedTerms(id_, qdb::Relation::kUse, &use_);
  }
}

const char* core_Term::GetDescriptiveLabel(unsigned long i) const {
  return i < labels_.size() ? labels_[i].c_str() : "";
}

// An index out of range gives the shared empty_ member, so the caller gets a valid reference in
// any case.
core_TextPipe& core_Term::GetDescriptiveField(unsigned long i) {
  return i < notes_.size() ? notes_[i] : empty_;
}

// Switches the narrower terms between the whole tree and the direct ones. The old list is cleared
// first, and the other relations are left alone.
void core_Term::SetTree(bool all) {
  if (!found_) return;
  narrower_.clear();
  qdb::OpenDatabase* engine = holder_->Engine();
  if (all) {
    engine->NarrowerTree(id_, &narrower_);
  } else {
    engine->RelatedTerms(id_, qdb::Relation::kNarrower, &narrower_);
  }
}

core_Subheadings core_Term::GetSubheadings(int level) const {
  return core_Subheadings(holder_, level);
}

core_Subheadings core_Term::GetExplodeSubheadings(int level) const {
  return core_Subheadings::Explode(holder_, level);
}

// ---- core_PermutedList ----

core_PermutedList::core_PermutedList(core_Database* db) : db_(db) {}

// Finds the nearest word over all members: the smallest candidate going forward, the largest going
// back. If one member offers "heat" and another "hip", forward gives "heat". out is left untouched
// when nothing is found.
bool core_PermutedList::Step(const std::string& from, bool forward, bool strictly,
                             std::string* out) {
  bool found = false;
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    qdb::OpenDatabase* engine = db_->GetMember(m)->Engine();
    std::vector<std::string> words;
    // Two words are requested because the first may be from itself, which a strict step skips.
    if (!engine || !engine->PermutedWords(from, forward, 2, &words).ok()) continue;
    for (const std::string& w : words) {
      if (forward && strictly && w == from) continue;
      if (!found || (forward ? w < *out : w > *out)) *out = w;
      found = true;
      // One acceptable word per member is enough, since the comparison above only needs each
      // member's nearest.
      break;
    }
  }
  return found;
}

// Makes word current and gathers its terms from all members, in member order. Each term keeps the
// member it came from, and a term held by two members appears twice.
void core_PermutedList::Load(const std::string& word) {
  word_ = word;
  terms_.clear();
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    core_Database* member = db_->GetMember(m);
    std::vector<qdb::PermutedTerm> terms;
    if (!member->Engine() || !member->Engine()->PermutedTerms(word, &terms).ok()) continue;
    for (const qdb::PermutedTerm& t : terms) {
      core_PermutedTerm out;
      out.text_ = t.term;
      out.see_ = t.see;
      out.db_ = member;
      terms_.push_back(std::move(out));
    }
  }
}

// Goes to the folded word or, if it is absent, to the next one after it, so callers wanting an
// exact hit must compare the current word. When nothing follows, the position is cleared.
bool core_PermutedList::LookupWord(const char* word) {
  std::string found;
  if (!Step(qdb::FoldWord(word ? word : ""), true, false, &found)) {
    word_.clear();
    terms_.clear();
    return false;
  }
  Load(found);
  return true;
}

const char* core_PermutedList::GetNextWord() {
  std::string found;
  // With no current word the step is not strict and begins from the empty string. At the end null
  // is returned and the current word stays.
  if (!Step(word_, true, !word_.empty(), &found)) return nullptr;
  Load(found);
  return word_.c_str();
}

const char* core_PermutedList::GetPrevWord() {
  std::string found;
  // Going back needs a current word to start from.
  if (word_.empty() || !Step(word_, false, false, &found)) return nullptr;
  Load(found);
  return word_.c_str();
}
