// core_Dictionary.cc: an index cursor merged over the members of a selection.
#include "coreapi/core_Dictionary.h"

#include <strings.h>

#include "coreapi/core_Database.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Text.h"
#include "qdb/wrap/db/ClientErrors.h"

core_Record core_DictionaryWord::GetPosting(unsigned long i) const {
  if (i >= records_.size()) return core_Record();
  return core_Record(records_[i].db, records_[i].id);
}

core_Dictionary::core_Dictionary(core_Database* db, const char* fields, const char* /*qualifier*/,
                                 const char* start)
    : db_(db), fields_(qdb::CommaPieces(fields ? fields : "")) {
  Lookup(start ? start : "");
}

bool core_Dictionary::Step(const std::string& from, bool forward, bool strictly,
                           core_DictionaryWord* out) {
  bool found = false;
  std::string best, display;
  unsigned long postings = 0;
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    qdb::OpenDatabase* engine = db_->GetMember(m)->Engine();
    if (!engine) continue;
    std::vector<qdb::IndexTerm> terms;
    bool exact = false;
    qdb::Status s = engine->Browse(
        fields_, from, forward ? qdb::BrowseDirection::kForward : qdb::BrowseDirection::kBackward,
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
      found = true;
    } else if (t->term == best) {
      postings += t->postings;
    }
  }
  if (!found) return false;
  out->key_ = best;
  out->word_ = prString(display.c_str());
  out->postings_ = postings;
  Fill(out);
  return true;
}

void core_Dictionary::Fill(core_DictionaryWord* word) {
  word->records_.clear();
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m) {
    core_Database* member = db_->GetMember(m);
    qdb::OpenDatabase* engine = member->Engine();
    qdb::ResultSet set;
    if (!engine || !engine->Postings(fields_, word->key_, &set).ok()) continue;
    for (qdb::RecordId id : set) word->records_.push_back({member, id});
  }
  word->postings_ = word->records_.size();
}

core_DictionaryWord& core_Dictionary::Lookup(const char* text) {
  std::string asked = text ? text : "";
  bool prefix = !asked.empty() && asked.back() == '*';
  if (prefix) asked.pop_back();
  core_DictionaryWord word;
  if (!Step(qdb::HeadingKey(asked), true, false, &word)) {
    current_ = core_DictionaryWord();
    current_.status_ = 2;
    return current_;
  }
  current_ = word;
  std::string key = qdb::HeadingKey(asked);
  bool raw = key.size() != asked.size() && !asked.empty();  // asked holds what folding drops ("@@")
  bool match;
  if (prefix) {
    match = raw ? strncasecmp(current_.word_, asked.c_str(), asked.size()) == 0
                : current_.key_.rfind(key, 0) == 0;
  } else {
    match = !asked.empty() && current_.key_ == key;
  }
  current_.status_ = match ? 3 : 0;
  return current_;
}

core_DictionaryWord& core_Dictionary::First() { return Lookup(""); }

core_DictionaryWord& core_Dictionary::Next() {
  if (current_.key_.empty()) return First();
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
  if (!current_.key_.empty() && Step(current_.key_, false, false, &word)) {
    current_ = word;
    current_.status_ = 0;
  } else {
    current_.status_ = 1;
  }
  return current_;
}

core_DictionaryWord& core_Dictionary::Curr() { return current_; }
