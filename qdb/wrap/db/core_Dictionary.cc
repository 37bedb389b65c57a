// core_Dictionary.cc: an index cursor merged over the members of a selection.
#include "coreapi/core_Dictionary.h"

#include <strings.h>

#include "coreapi/core_Database.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Text.h"
#include "qdb/wrap/db/ClientErrors.h"

// Walks an index merged over the member databases, holding one current word. Lookup places the
// cursor, Next and Prev move from the current key, and they all go through Step, which merges what
// the member engines return. A word carries its posting count from Step, while its record ids are
// fetched by LoadPostings on first need. The status tells how the last move ended: 3 match, 0
// placed without a match, 2 past the end, 1 before the start.
void core_DictionaryWord::LoadPostings() const {
  if (loaded_) return;
  // Set before the work, so an empty key or a failing member is not tried again on each call.
  loaded_ = true;
  records_.clear();
  if (key_.empty() || !fields_) return;
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    core_Database* member = db_->GetMember(m);
    qdb::OpenDatabase* engine = member->Engine();
    qdb::ResultSet set;
    if (!engine || !engine->Postings(*fields_, key_, &set).ok()) continue;
    for (qdb::RecordId id : set) records_.push_back({member, id});
  }
}

unsigned long core_DictionaryWord::GetNumberOfPostings() const {
  // Holds only when each member that has the word reported it for a single field; otherwise the
  // loaded records are counted.
  if (countExact_) return postings_;
  LoadPostings();
  return records_.size();
}

core_Record core_DictionaryWord::GetPosting(unsigned long i) const {
  LoadPostings();
  if (i >= records_.size()) return core_Record();
  return core_Record(records_[i].db, records_[i].id);
}

core_Dictionary::core_Dictionary(core_Database* db, const char* fields, const char* /*qualifier*/,
                                 const char* start)
    : db_(db),
      fields_(std::make_shared<const std::vector<std::string>>(
          qdb::CommaPieces(fields ? fields : ""))) {
  Lookup(start ? start : "");
}

// Going forward the smallest term offered by a member wins, going backward the largest. Postings
// of equal terms add up: members offering "apple" with 3 and 4 give one word with 7.
bool core_Dictionary::Step(const std::string& from, bool forward, bool strictly,
                           core_DictionaryWord* out) {
  bool found = false;
  std::string best, display;
  unsigned long postings = 0;
  bool exactCount = true;
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    qdb::OpenDatabase* engine = db_->GetMember(m)->Engine();
    if (!engine) continue;
    std::vector<qdb::IndexTerm> terms;
    bool exact = false;
    // Two terms are asked for because a strict forward step skips a term equal to from and needs
    // the one after it.
    qdb::Status s = engine->Browse(
        *fields_, from, forward ? qdb::BrowseDirection::kForward : qdb::BrowseDirection::kBackward,
        2, &terms, &exact);
    if (!s.ok()) continue;
    const qdb::IndexTerm* t = nullptr;
    for (const qdb::IndexTerm& term : terms) {
      if (forward && strictly && term.term == from) continue;
      t = &term;
      break;
    }
    if (!t) continue;
    bool better = !found || (forward ? t->term < best : t->term > best);
    if (better) {
      best = t->term;
      display = t->display.empty() ? t->term : t->display;
      postings = t->postings;
      exactCount = t->fields == 1;
      found = true;
    } else if (t->term == best) {
      postings += t->postings;
      exactCount = exactCount && t->fields == 1;
    }
  }
  if (!found) return false;
  out->key_ = best;
  out->word_ = prString(display.c_str());
  out->postings_ = postings;
  out->countExact_ = exactCount;
  out->db_ = db_;
  out->fields_ = fields_;
  out->loaded_ = false;
  out->records_.clear();
  return true;
}

core_DictionaryWord& core_Dictionary::Lookup(const char* text) {
  std::string asked = text ? text : "";
  bool prefix = !asked.empty() && asked.back() == '*';
  if (prefix) asked.pop_back();
  std::string key = qdb::HeadingKey(asked);
  core_DictionaryWord word;
  pastEnd_.clear();
  if (!Step(key, true, false, &word)) {
    current_ = core_DictionaryWord();
    current_.status_ = 2;
    // Remembers where the failed lookup would have stood, so that Prev can step back from there.
    pastEnd_ = key;
    return current_;
  }
  current_ = word;
  bool raw = key.size() != asked.size() && !asked.empty();  // asked holds what folding drops ("@@")
  bool match;
  if (prefix) {
    // The raw case compares unfolded text with the display word, since a key folded to nothing
    // would be a prefix of every heading.
    match = raw ? strncasecmp(current_.word_, asked.c_str(), asked.size()) == 0
                : current_.key_.rfind(key, 0) == 0;
  } else {
    // An empty request is no match, so First reports 0 when it finds a word.
    match = !asked.empty() && current_.key_ == key;
  }
  current_.status_ = match ? 3 : 0;
  return current_;
}

core_DictionaryWord& core_Dictionary::First() { return Lookup(""); }

core_DictionaryWord& core_Dictionary::Next() {
  if (current_.key_.empty()) {  // placed past the last word, or an empty index
    current_.status_ = 2;
    return current_;
  }
  core_DictionaryWord word;
  if (Step(current_.key_, true, true, &word)) {
    current_ = word;
    current_.status_ = 0;
  } else {
    current_.status_ = 2;
  }
  return current_;
}

core_DictionaryWord& core_Dictionary::Prev() {
  core_DictionaryWord word;
  // from may refer to pastEnd_ itself, which is why that is cleared only after Step has used it.
  const std::string& from = current_.key_.empty() ? pastEnd_ : current_.key_;
  if (!from.empty() && Step(from, false, false, &word)) {
    pastEnd_.clear();
    current_ = word;
    current_.status_ = 0;
  } else {
    current_.status_ = 1;
  }
  return current_;
}

core_DictionaryWord& core_Dictionary::Curr() { return current_; }
