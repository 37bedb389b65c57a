// core_StructureIndex: the element names of a database's SGML documents (of
// a selection's first member that has some), in the order the documents
// first use them, each with its long name (the database item "element." +
// name, else the name).
#ifndef COREAPI_CORE_STRUCTUREINDEX_H
#define COREAPI_CORE_STRUCTUREINDEX_H

#include <string>
#include <utility>
#include <vector>

class core_Database;

class core_StructureIndex {
 public:
  explicit core_StructureIndex(core_Database* db);
  // Steps to the first / next element; false when there is none.
  bool First();
  bool Next();
  // The element at the cursor ("" before First or past the end).
  const char* GetElementName() const;
  const char* GetLongName() const;
  unsigned long Count() const { return elements_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> elements_;
  std::size_t cursor_ = static_cast<std::size_t>(-1);
};

#endif
