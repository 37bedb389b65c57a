// core_PermutedList: the alphabetical list of the words of the thesaurus
// terms of a database or selection (folded words, byte order, merged over
// the members), with the terms under each word.
#ifndef COREAPI_CORE_PERMUTEDLIST_H
#define COREAPI_CORE_PERMUTEDLIST_H

#include <string>
#include <vector>

class core_Database;

class core_PermutedTerm {
 public:
  const char* GetText() const { return text_.c_str(); }
  // The preferred term a lead-in term refers to ("see"), else "".
  const char* GetSee() const { return see_.c_str(); }
  // The member database whose thesaurus holds the term.
  core_Database* GetDatabase() const { return db_; }

 private:
  friend class core_PermutedList;
  std::string text_;
  std::string see_;
  core_Database* db_ = nullptr;
};

class core_PermutedList {
 public:
  explicit core_PermutedList(core_Database* db);

  // Places the list on the first word at or after word (folded); false
  // (and no current word) when there is none.
  bool LookupWord(const char* word);
  // The current word, "" when none.
  const char* GetCurrWord() const { return word_.c_str(); }
  // Steps and gives the new current word; null (staying put) at the ends.
  const char* GetNextWord();
  const char* GetPrevWord();

  // The terms under the current word, member by member.
  unsigned long CountTerms() const { return terms_.size(); }
  const core_PermutedTerm* GetTerm(unsigned long i) const {
    return i < terms_.size() ? &terms_[i] : nullptr;
  }

 private:
  bool Step(const std::string& from, bool forward, bool strictly, std::string* out);
  void Load(const std::string& word);

  core_Database* db_;
  std::string word_;
  std::vector<core_PermutedTerm> terms_;
};

#endif
