// core_Dictionary: a cursor over the index words of some fields of a
// database or selection, in index order (folded words, byte order; a word
// found in several fields or members is one word with the postings added).
// core_DictionaryWord: the word at the cursor and its status:
//   1 Prev() stepped before the first word, 2 Next() stepped past the last,
//   3 the cursor was just placed on exactly the word asked for, 0 otherwise.
// At a status 1 or 2 the cursor stays on the first or last word; after a
// placement past the last word, Prev() gives the last word and Next() status 2.
// A word's postings are read when first asked for; its count is exact either
// way (a record holding the word in two of the fields counts once).
#ifndef COREAPI_CORE_DICTIONARY_H
#define COREAPI_CORE_DICTIONARY_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Record.h"
#include "prim/prString.h"

class core_Database;

class core_DictionaryWord {
 public:
  int GetStatus() const { return status_; }
  // The word as shown (a heading as first loaded); "" when there is none.
  const prString& GetWord() const { return word_; }
  const prString& GetText() const { return word_; }
  // The folded index key.
  const char* GetKey() const { return key_.c_str(); }
  unsigned long GetNumberOfPostings() const;
  // Posting i (from 0) as a record; an empty record when out of range.
  core_Record GetPosting(unsigned long i) const;
  bool IsEmpty() const { return key_.empty(); }

 private:
  friend class core_Dictionary;
  // Reads the postings of every member (once).
  void LoadPostings() const;

  int status_ = 0;
  prString word_;
  std::string key_;
  // The term table's count; exact without reading when each member's count
  // came from one field.
  unsigned long postings_ = 0;
  bool countExact_ = false;
  core_Database* db_ = nullptr;
  std::shared_ptr<const std::vector<std::string>> fields_;
  struct Posting {
    core_Database* db;
    std::uint32_t id;
  };
  mutable bool loaded_ = false;
  mutable std::vector<Posting> records_;
};

class core_Dictionary {
 public:
  // fields: comma list of short names or sets (empty: every indexed field);
  // qualifier: accepted for the callers' sake ("*" or ""); start: where the
  // cursor is placed (the first word at or after it; "" the first word).
  core_Dictionary(core_Database* db, const char* fields, const char* qualifier, const char* start);

  core_DictionaryWord& First();
  core_DictionaryWord& Next();
  core_DictionaryWord& Prev();
  core_DictionaryWord& Curr();
  // Places the cursor at the first word at or after text. A text ending in
  // "*" looks for the first word beginning with the rest ("@@*": the first
  // structure term); status 3 when it matched.
  core_DictionaryWord& Lookup(const char* text);

 private:
  // The nearest word forward (>= from, or > from when strictly) or backward
  // (< from) over every member; false when none.
  bool Step(const std::string& from, bool forward, bool strictly, core_DictionaryWord* out);

  core_Database* db_;
  std::shared_ptr<const std::vector<std::string>> fields_;
  core_DictionaryWord current_;
  // The key of the last placement that found no word at or after it.
  std::string pastEnd_;
};

#endif
