// Thesaurus.h: thesaurus terms, their relations, subheadings and the
// permuted word list built from them.
//
// Invariants after LoadThesaurus:
//  (1) relations are stored both ways: a BT b gives b NT a, a RT b gives
//      b RT a, a UF x gives x USE a (x a lead-in term, not preferred);
//  (2) every word of every term (preferred or lead-in) is in the permuted
//      list with that term;
//  (3) a term named only in a relation becomes a preferred term of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/MarcReader.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct ThesaurusEntry {
  std::string term;
  std::string search_field;  // empty: the database item "thesaurus.field", else "SU"
  std::vector<std::pair<std::string, std::string>> notes;  // label, text
  std::vector<std::string> broader, narrower, related, used_for;
  std::vector<std::string> tree;  // tree positions such as "F04.096.628"
};

struct Subheading {
  int level = 0;
  int type = 0;
  std::string abbreviation;
  std::string name;
};

// Tagged thesaurus text: entries separated by blank lines, lines
// "TERM:", "BT:", "NT:", "RT:", "UF:", "SN:" (scope note), "TN:" (tree
// position), "FIELD:"; and lines "SUBHEADING: level type abbreviation name".
Status ParseTaggedThesaurus(std::string_view text, const std::string& name,
                            std::vector<ThesaurusEntry>* entries,
                            std::vector<Subheading>* subheadings);
// MARC 21 authority records: 1XX heading (subdivisions joined by " -- "),
// 4XX used for, 5XX related ($w g broader, h narrower), 680 scope note,
// 083/053 class numbers as tree positions.
Status ThesaurusFromMarc(MarcReader& reader, std::vector<ThesaurusEntry>* entries);

// One entry per heading of `field` (a heading field of the database): the
// heading, with the heading less its last " -- " subdivision as broader term.
Status EntriesFromHeadings(Database& db, const std::string& field,
                           std::vector<ThesaurusEntry>* entries);

// Replaces the database's thesaurus.
Status LoadThesaurus(Database& db, const std::vector<ThesaurusEntry>& entries,
                     const std::vector<Subheading>& subheadings);

enum class Relation { kBroader, kNarrower, kRelated, kUsedFor, kUse };

struct TermInfo {
  std::int64_t id = 0;
  std::string term;
  bool preferred = true;
  std::string search_field;
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::string> tree;
};

// Looks a term up without regard to case, accents and punctuation.
Status LookupTerm(Database& db, std::string_view text, TermInfo* out, bool* found);
// Related terms of one kind, in load order.
Status RelatedTerms(Database& db, std::int64_t id, Relation kind, std::vector<std::string>* out);
// Every narrower term, at all levels below the term's tree positions (or by
// the narrower relation when it has none), without repeats, in tree order.
Status NarrowerTree(Database& db, std::int64_t id, std::vector<std::string>* out);
Status Subheadings(Database& db, int level, std::vector<Subheading>* out);
Status SubheadingLevels(Database& db, int* levels);
Status CountTerms(Database& db, std::uint64_t* count);

struct PermutedTerm {
  std::string term;
  std::string see;  // the preferred term of a lead-in, else empty
};
// Permuted words from `from` (folded): forward >= from, backward < from.
Status PermutedWords(Database& db, std::string_view from, bool forward, std::size_t limit,
                     std::vector<std::string>* out);
Status PermutedTerms(Database& db, std::string_view word, std::vector<PermutedTerm>* out);

}  // namespace qdb
