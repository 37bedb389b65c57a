// core_TableOfContents: the table of contents of a database's documents (of
// the first member of a selection that has one), walked level by level.
// Entries of type 2 are text bodies; the others are headings.
// Invariants: the table is always on a level (the top at first) and on an
// entry of it (index 0 when the level is not empty).
#ifndef COREAPI_CORE_TABLEOFCONTENTS_H
#define COREAPI_CORE_TABLEOFCONTENTS_H

#include <cstdint>
#include <string>
#include <vector>

class core_Database;
class core_Record;

class core_TOCEntry {
 public:
  static constexpr unsigned long kNoRecord = 4294967295ul;
  int GetType() const { return type_; }
  const char* GetText() const { return text_.c_str(); }
  bool HasText() const { return !text_.empty(); }
  bool HasAChild() const { return hasChild_; }
  unsigned long GetRecordNumber() const { return record_; }
  // The field list of the entry's section.
  const char* GetFieldSpan() const { return fieldSpan_.c_str(); }
  // The first field of the span.
  const char* GetField() const { return field_.c_str(); }
  // The position on its level, from 0.
  int GetPosition() const { return position_; }
  // Whether the entry leads to a record (it can be linked to).
  bool GetTOCData() const { return record_ != kNoRecord; }

 private:
  friend class core_TableOfContents;
  std::int64_t id_ = 0;
  std::int64_t parent_ = 0;
  int type_ = 1;
  std::string text_;
  bool hasChild_ = false;
  unsigned long record_ = kNoRecord;
  std::string fieldSpan_;
  std::string field_;
  int position_ = 0;
};

class core_TableOfContents {
 public:
  explicit core_TableOfContents(core_Database* db);

  bool IsValid() const { return engineDb_ != nullptr; }
  // Back to the top level, first entry.
  void Top();
  // Entries on the current level.
  unsigned long Count() const { return level_.size(); }
  // Entry index of the current level; null when out of range (the table
  // stays where it was).
  core_TOCEntry* Skipto(unsigned long index);
  core_TOCEntry* Skipto(int index) {
    return index < 0 ? nullptr : Skipto(static_cast<unsigned long>(index));
  }
  // The top entry of a record's document; the table moves to its level.
  // Null when the record has none.
  core_TOCEntry* Skipto(core_Record& record);
  core_TOCEntry* Current();
  // Down to the current entry's children (first entry); false without any.
  bool Child();
  // Up to the level of the current level's parent, on that parent; false
  // at the top.
  bool Parent();
  // The database the table belongs to.
  core_Database* GetDatabase() const { return engineDb_; }

 private:
  bool LoadLevel(std::int64_t parent);
  core_Database* engineDb_ = nullptr;
  std::int64_t parent_ = 0;
  std::vector<core_TOCEntry> level_;
  unsigned long index_ = 0;
};

#endif
