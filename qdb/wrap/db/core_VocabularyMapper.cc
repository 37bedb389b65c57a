// core_VocabularyMapper.cc: suggesting index terms for a phrase.
#include "coreapi/core_VocabularyMapper.h"

#include <strings.h>

#include <algorithm>
#include <map>

#include "coreapi/core_Database.h"
#include "coreapi/core_PermutedList.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_Term.h"
#include "qdb/backend/Backend.h"
#include "qdb/engine/Text.h"

namespace {

// Suggests index terms by searching for the words of a phrase and counting which headings occur in
// the records found. Parse joins the words with OR, reads the chosen field from a limited number
// of hits, and groups its values by heading key. Headings that occur often enough are scored,
// sorted and passed to Add, which builds the finished term and its search text. Terms from the
// permuted list may follow, so terms_ holds the counted suggestions first.
constexpr std::size_t kMaxPhraseWords = 20;

bool OperatorWord(const std::string& w) {
  static const char* words[] = {"and", "or", "not", "with", "near", "in"};
  // The comparison is exact and the list is lower case, so it relies on the folded words that
  // Parse passes in.
  return std::any_of(std::begin(words), std::end(words), [&](const char* o) { return w == o; });
}

}  // namespace

core_VocabularyMapper::core_VocabularyMapper(core_Database* db, const char* field,
                                             unsigned long maxRecords, unsigned long sigThreshold,
                                             unsigned long stopRecordCount,
                                             unsigned long /*maxSeconds*/, bool addPermuted,
                                             bool removeDuplicates)
    : db_(db),
      field_(field && field[0] ? field : "SU"),
      maxRecords_(maxRecords),
      sigThreshold_(sigThreshold),
      stopRecordCount_(stopRecordCount),
      addPermuted_(addPermuted),
      removeDuplicates_(removeDuplicates) {}

void core_VocabularyMapper::Add(const std::string& text, unsigned long count, double score,
                                bool forceThesaurus) {
  core_VocabularyTerm t;
  t.text_ = text;
  t.normalized_ = qdb::HeadingKey(text);
  // A text that leaves no heading key has nothing to compare or suggest.
  if (t.normalized_.empty()) return;
  // The first term with a given key stays, so a counted suggestion is not displaced by the same
  // term from the permuted list, which would have a count of zero.
  if (removeDuplicates_ &&
      std::any_of(terms_.begin(), terms_.end(),
                  [&](const core_VocabularyTerm& x) { return x.normalized_ == t.normalized_; })) {
    return;
  }
  std::string quoted;
  // A double quote inside the text would end the quoted phrase early, so it becomes a space. The
  // text heart attack with field SU gives "heart attack" in SU.
  for (char c : text) quoted.push_back(c == '"' ? ' ' : c);
  t.search_ = "\"" + quoted + "\" in " + field_;
  // The thesaurus is looked up only when the caller does not already know the answer.
  t.thesaurus_ = forceThesaurus || core_Term(db_, text.c_str()).IsThesaurusTerm();
  t.count_ = count;
  t.score_ = score;
  terms_.push_back(std::move(t));
}

bool core_VocabularyMapper::Parse(const char* text) {
  terms_.clear();
  std::string phrase = text ? text : "";
  // Only the part before the first bar is used; without a bar, the whole text is.
  phrase = phrase.substr(0, phrase.find('|'));
  std::vector<std::string> words;
  qdb::ForEachWord(phrase, [&](const qdb::Token& t) {
    // Words past the twentieth are ignored, which bounds the query. Operator words are left out
    // because they would be read as operators between the OR parts.
    if (words.size() < kMaxPhraseWords && !OperatorWord(t.folded)) words.push_back(t.folded);
  });
  if (words.empty() || !db_) return false;
  std::string query;
  for (const std::string& w : words) query += (query.empty() ? "" : " OR ") + w;

  core_Search search(db_, query.c_str());
  search.SetFieldList(field_.c_str());
  unsigned long n = std::min(search.CountRecords(), maxRecords_);
  std::map<std::string, std::pair<std::string, unsigned long>>
      seen;  // key -> (first form, records)
  unsigned long giving = 0;
  // stopRecordCount_ limits the records that actually have the field, while n limits all records
  // read. Zero switches the first limit off.
  for (unsigned long i = 0; i < n && (stopRecordCount_ == 0 || giving < stopRecordCount_); ++i) {
    core_Record& r = search[i];
    r.SetMarkupLevel(0);
    core_RecordField& f = r[field_.c_str()];
    if (!f.AtValidField()) continue;
    ++giving;
    std::string values = f.GetText();
    std::vector<std::string> inRecord;
    std::size_t pos = 0;
    while (pos <= values.size()) {
      std::size_t end = values.find('\n', pos);
      if (end == std::string::npos) end = values.size();
      std::string v = values.substr(pos, end - pos);
      std::string key = qdb::HeadingKey(v);
      // A heading repeated within one record counts once, so the numbers are records and not
      // occurrences.
      if (!key.empty() && std::find(inRecord.begin(), inRecord.end(), key) == inRecord.end()) {
        inRecord.push_back(key);
        auto& slot = seen[key];
        // Grouping goes by key, but the first spelling met is the one suggested.
        if (slot.first.empty()) slot.first = v;
        ++slot.second;
      }
      pos = end + 1;
    }
  }
  struct Candidate {
    std::string text;
    unsigned long count;
    double score;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, value] : seen) {
    if (value.second < sigThreshold_) continue;
    double score = static_cast<double>(value.second);
    if (relevance_) {
      core_Search everywhere(db_, ("\"" + key + "\" in " + field_).c_str());
      unsigned long total = everywhere.CountRecords();
      // Favours headings concentrated in the hits over those common everywhere. Ten hits out of 50
      // records in all score 100 / 50 = 2; ten out of 1000 score 0.1. A total of zero is taken as
      // 1 to avoid dividing by zero.
      score = score * score / static_cast<double>(total == 0 ? 1 : total);
    }
    candidates.push_back({value.first, value.second, score});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     // Equal scores are ordered by name without regard to case.
                     return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
                   });
  for (const Candidate& c : candidates) Add(c.text, c.count, c.score, false);
  if (addPermuted_) {
    core_PermutedList permuted(db_);
    for (const std::string& w : words) {
      // LookupWord may land on a later word, so only an exact match is accepted.
      if (!permuted.LookupWord(w.c_str()) || permuted.GetCurrWord() != w) continue;
      for (unsigned long i = 0; i < permuted.CountTerms(); ++i) {
        const core_PermutedTerm* t = permuted.GetTerm(i);
        // When the term points to another one, that one is suggested instead. These terms carry no
        // count or score and are marked as thesaurus terms without a lookup.
        Add(t->GetSee()[0] ? t->GetSee() : t->GetText(), 0, 0, true);
      }
    }
  }
  // True means that the phrase was processed; the list of terms may still be empty.
  return true;
}
