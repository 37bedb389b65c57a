// core_FindParser: a search text cut into the parts it is built from, each
// with its count over the selection and on each member.
// Without intermediate results the only part is the whole text. With them,
// a text joining several operands with the same operator at its top level
// (a AND b AND c) gives each operand, then the whole text.
#ifndef COREAPI_CORE_FINDPARSER_H
#define COREAPI_CORE_FINDPARSER_H

#include <string>
#include <vector>

class core_Database;
class core_Search;

class core_FindParser {
 public:
  core_FindParser(core_Database* db, bool intermediate);

  // Cuts and counts text; false when it does not parse (no parts then).
  bool Parse(const char* text);
  // The same for a search that has run (or will run when asked): its own
  // counts are the last part's, so the whole text is not searched again.
  bool Parse(core_Search& whole);
  unsigned long Count() const { return parts_.size(); }
  // Part i (from 0); "" / 0 when out of range.
  const char* GetText(unsigned long i) const;
  unsigned long GetCount(unsigned long i) const;
  unsigned long GetMemberCount(unsigned long i, unsigned long member) const;

 private:
  struct Part {
    std::string text;
    unsigned long count = 0;
    std::vector<unsigned long> members;
  };
  bool Cut(const std::string& text, std::vector<std::string>* operands) const;
  void Count(const std::string& text);

  core_Database* db_;
  bool intermediate_;
  std::vector<Part> parts_;
};

#endif
