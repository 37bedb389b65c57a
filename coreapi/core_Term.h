// core_Term: a term looked up in the thesaurus of a database (of the first
// member of a selection that has it), with its descriptive fields (scope
// notes), broader, narrower and related terms and its search field.
// Lookups ignore case, accents and punctuation. core_Subheadings: the
// subheadings of one level of a database's thesaurus.
#ifndef COREAPI_CORE_TERM_H
#define COREAPI_CORE_TERM_H

#include <string>
#include <vector>

#include "coreapi/core_Pipe.h"

class core_Database;

class core_Subheadings {
 public:
  core_Subheadings(core_Database* db, int level);
  // The explode subheadings of a level: those an explode search of a term
  // may carry, the qualifiers of the level (type 8 at level 0, type 16 at
  // level 1, none at other levels), in the thesaurus's order.
  static core_Subheadings Explode(core_Database* db, int level);
  unsigned long Count() const { return items_.size(); }
  // Item i (from 0); 0 / "" when out of range.
  int GetType(unsigned long i) const;
  const char* GetName(unsigned long i) const;
  const char* GetAbbreviation(unsigned long i) const;

 private:
  core_Subheadings() = default;
  struct Item {
    int type;
    std::string name;
    std::string abbreviation;
  };
  std::vector<Item> items_;
};

class core_Term {
 public:
  core_Term(core_Database* db, const char* term);

  // True when the thesaurus holds the term (preferred or lead-in).
  bool IsThesaurusTerm() const { return found_; }
  bool IsPreferred() const { return preferred_; }
  // The term as the thesaurus writes it ("" when not found).
  const char* GetTerm() const { return term_.c_str(); }
  // The field its searches go to: the term's own, else the database item
  // "thesaurus.field", else "SU".
  const char* GetSearchField() const { return searchField_.c_str(); }
  // The database whose thesaurus holds it (null when not found).
  core_Database* GetDatabase() const { return holder_; }

  unsigned long CountDescriptiveFields() const { return notes_.size(); }
  const char* GetDescriptiveLabel(unsigned long i) const;
  // The text of descriptive field i; an empty pipe when out of range.
  core_TextPipe& GetDescriptiveField(unsigned long i);

  unsigned long CountRelateds() const { return related_.size(); }
  const char* GetRelated(unsigned long i) const { return At(related_, i); }
  unsigned long CountBroaders() const { return broader_.size(); }
  const char* GetBroader(unsigned long i) const { return At(broader_, i); }
  // Narrower terms: the direct ones, or with SetTree(true) every term below
  // the term's tree positions, in tree order.
  void SetTree(bool all);
  unsigned long CountNarrowers() const { return narrower_.size(); }
  const char* GetNarrower(unsigned long i) const { return At(narrower_, i); }
  unsigned long CountUsedFors() const { return usedFor_.size(); }
  const char* GetUsedFor(unsigned long i) const { return At(usedFor_, i); }
  // For a lead-in term: the preferred term to use ("" otherwise).
  const char* GetUse() const { return use_.empty() ? "" : use_.front().c_str(); }

  core_Subheadings GetSubheadings(int level) const;
  core_Subheadings GetExplodeSubheadings(int level) const;

 private:
  static const char* At(const std::vector<std::string>& v, unsigned long i) {
    return i < v.size() ? v[i].c_str() : "";
  }
  core_Database* holder_ = nullptr;
  long long id_ = 0;
  bool found_ = false;
  bool preferred_ = false;
  std::string term_;
  std::string searchField_;
  std::vector<std::string> labels_;
  std::vector<core_TextPipe> notes_;
  core_TextPipe empty_;
  std::vector<std::string> related_, broader_, narrower_, usedFor_, use_;
};

#endif
