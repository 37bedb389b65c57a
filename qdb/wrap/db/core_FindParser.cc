// core_FindParser.cc: the parts of a search and their counts.
#include "coreapi/core_FindParser.h"

#include "coreapi/core_Database.h"
#include "coreapi/core_Search.h"
#include "qdb/engine/Query.h"

core_FindParser::core_FindParser(core_Database* db, bool intermediate)
    : db_(db), intermediate_(intermediate) {}

bool core_FindParser::Parse(const char* text) {
  parts_.clear();
  std::string t = text ? text : "";
  qdb::ParsedQuery parsed = qdb::ParseQuery(t);
  if (!parsed.ok() || !parsed.root()) return false;
  std::vector<std::string> texts;
  const qdb::Node* root = parsed.root();
  bool chain = root->kind == qdb::NodeKind::kAnd || root->kind == qdb::NodeKind::kOr ||
               root->kind == qdb::NodeKind::kNot;
  if (intermediate_ && chain && root->children.size() > 1) {
    for (const auto& child : root->children) {
      if (child->start + child->length <= t.size())
        texts.push_back(t.substr(child->start, child->length));
    }
  }
  texts.push_back(t);
  for (const std::string& partText : texts) {
    Part part;
    part.text = partText;
    core_Search search(db_, partText.c_str());
    part.count = search.CountRecords();
    for (unsigned long m = 0; db_ && m < db_->Count(); ++m)
      part.members.push_back(search.GetMemberCount(m));
    parts_.push_back(std::move(part));
  }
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
