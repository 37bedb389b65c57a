// core_FindParser.cc: the parts of a search and their counts.
#include "coreapi/core_FindParser.h"

#include "coreapi/core_Database.h"
#include "coreapi/core_Search.h"
#include "qdb/engine/Query.h"

// Splits a search into its top-level operands when intermediate parts are wanted, and counts the
// records of each one. The whole search always follows as the last part. Parsing from text runs a
// new search for every part, while parsing from a core_Search takes the whole's counts from that
// object and searches only for the operands. The getters return empty text or zero for an index
// out of range.
core_FindParser::core_FindParser(core_Database* db, bool intermediate)
    : db_(db), intermediate_(intermediate) {}

// The operands of a text's top-level chain (a AND b AND c), when the
// intermediate parts are asked for; false when the text does not parse.
bool core_FindParser::Cut(const std::string& t, std::vector<std::string>* operands) const {
  operands->clear();
  if (!intermediate_) return true;
  qdb::ParsedQuery parsed = qdb::ParseQuery(t);
  if (!parsed.ok() || !parsed.root()) return false;
  const qdb::Node* root = parsed.root();
  bool chain = root->kind == qdb::NodeKind::kAnd || root->kind == qdb::NodeKind::kOr ||
               root->kind == qdb::NodeKind::kNot;
  // Only direct children of the root become operands. A single word has none, so the whole search
  // is then the only part.
  if (chain && root->children.size() > 1) {
    for (const auto& child : root->children) {
      // A span reaching past the text is left out, since substr would cut it short or throw.
      if (child->start + child->length <= t.size())
        operands->push_back(t.substr(child->start, child->length));
    }
  }
  return true;
}

void core_FindParser::Count(const std::string& partText) {
  Part part;
  part.text = partText;
  core_Search search(db_, partText.c_str());
  part.count = search.CountRecords();
  // Kept in member order, so GetMemberCount can index by member position.
  for (unsigned long m = 0; db_ && m < db_->Count(); ++m)
    part.members.push_back(search.GetMemberCount(m));
  parts_.push_back(std::move(part));
}

bool core_FindParser::Parse(const char* text) {
  // Cleared first, so a failed parse leaves no parts from the previous one.
  parts_.clear();
  std::string t = text ? text : "";
  std::vector<std::string> operands;
  if (!Cut(t, &operands)) return false;
  // Cut does not parse when no intermediate parts are asked for, so the syntax is checked here.
  if (!intermediate_ && !qdb::ParseQuery(t).ok()) return false;
  for (const std::string& operand : operands) Count(operand);
  Count(t);
  return true;
}

bool core_FindParser::Parse(core_Search& whole) {
  parts_.clear();
  std::string t = whole.GetSearch();
  if (whole.GetParseError()) return false;
  std::vector<std::string> operands;
  if (!Cut(t, &operands)) return false;
  for (const std::string& operand : operands) Count(operand);
  Part part;
  part.text = t;
  part.count = whole.CountRecords();
  core_Database* db = whole.GetDatabase();
  for (unsigned long m = 0; db && m < db->Count(); ++m)
    part.members.push_back(whole.GetMemberCount(m));
  parts_.push_back(std::move(part));
  return true;
}

const char* core_FindParser::GetText(unsigned long i) const {
  return i < parts_.size() ? parts_[i].text.c_str() : "";
}
unsigned long core_FindParser::GetCount(unsigned long i) const {
  return i < parts_.size() ? parts_[i].count : 0;
}
unsigned long core_FindParser::GetMemberCount(unsigned long i, unsigned long member) const {
  if (i >= parts_.size() || member >= parts_[i].members.size()) return 0;
  return parts_[i].members[member];
}
