// core_VocabularyMapper: index terms suggested for a phrase. The phrase's
// words (up to "|") are searched (any of them) in the selection; the values
// of the mapping field in the first records found become candidate terms,
// counted over those records. Terms seen in at least the significance
// threshold of records are kept, most frequent first (with relevance
// ranking: frequent here and rare in the database first). With permuted
// terms on, the thesaurus terms holding a phrase word are added after them.
// Equal terms (same normalised form) are listed once.
#ifndef COREAPI_CORE_VOCABULARYMAPPER_H
#define COREAPI_CORE_VOCABULARYMAPPER_H

#include <string>
#include <vector>

class core_Database;

class core_VocabularyTerm {
 public:
  const char* GetText() const { return text_.c_str(); }
  bool IsThesaurusTerm() const { return thesaurus_; }
  // A search for the term in the mapping field: "\"term\" in FIELD".
  const char* GetSearchString() const { return search_.c_str(); }
  // The term's words folded and joined by blanks.
  const char* GetNormalizedSearch() const { return normalized_.c_str(); }
  // Records (of those read) holding the term.
  unsigned long GetCount() const { return count_; }

 private:
  friend class core_VocabularyMapper;
  std::string text_;
  bool thesaurus_ = false;
  std::string search_;
  std::string normalized_;
  unsigned long count_ = 0;
  double score_ = 0;
};

class core_VocabularyMapper {
 public:
  // field: the mapping field (empty: "SU"); maxRecords: records read at
  // most; sigThreshold: records a term must occur in; stopRecordCount:
  // reading stops once that many records gave a term; maxSeconds is
  // accepted for the callers' sake (the record limit bounds the work).
  core_VocabularyMapper(core_Database* db, const char* field, unsigned long maxRecords,
                        unsigned long sigThreshold, unsigned long stopRecordCount,
                        unsigned long maxSeconds, bool addPermuted, bool removeDuplicates);

  void DoRelevanceRanking(bool on = true) { relevance_ = on; }
  // Maps the phrase; false when it holds no word.
  bool Parse(const char* text);
  unsigned long Count() const { return terms_.size(); }
  const core_VocabularyTerm* GetTerm(unsigned long i) const {
    return i < terms_.size() ? &terms_[i] : nullptr;
  }

 private:
  void Add(const std::string& text, unsigned long count, double score, bool forceThesaurus);

  core_Database* db_;
  std::string field_;
  unsigned long maxRecords_, sigThreshold_, stopRecordCount_;
  bool addPermuted_, removeDuplicates_;
  bool relevance_ = false;
  std::vector<core_VocabularyTerm> terms_;
};

#endif
