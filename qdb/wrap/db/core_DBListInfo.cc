// core_DBListInfo.cc: the information accessors over the items.
#include "coreapi/core_DBListInfo.h"

#include <strings.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "qdb/engine/QxUrl.h"

namespace {

// Any other text is false, the empty one and numbers other than 1 included.
bool TrueText(const char* v) {
  return strcasecmp(v, "1") == 0 || strcasecmp(v, "yes") == 0 || strcasecmp(v, "true") == 0 ||
         strcasecmp(v, "on") == 0 || strcasecmp(v, "y") == 0;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// "id" goes first, then L01, which the list fills from the entry when the definition lacks it.
const char* core_DBListInfo::GetId() const {
  const char* id = Text("id");
  return id[0] ? id : Text("L01");
}

// A database without a set identifier counts as a set of its own, named by its identifier. Field
// lists, sorting and Contains rely on this.
const char* core_DBListInfo::GetSetid() const {
  const char* s = Text("setid");
  return s[0] ? s : GetId();
}

const char* core_DBListInfo::GetName() const { return Text("name"); }
const char* core_DBListInfo::GetCoverageMessage() const { return Text("coverage"); }
// "dates", or "datescovered" as the shipped definitions and the guide write it.
const char* core_DBListInfo::GetDatesCovered() const {
  const char* dates = Text("dates");
  return *dates ? dates : Text("datescovered");
}
const char* core_DBListInfo::GetDescription() const { return Text("description"); }
const char* core_DBListInfo::GetFamilyName() const { return Text("family"); }
// An explicit "thesaurus" item wins. Without one, a database that has a thesaurus names itself,
// and one that has none gives the empty text.
const char* core_DBListInfo::GetThesaurusId() const {
  const char* t = Text("thesaurus");
  return t[0] || !hasThesaurus_ ? t : GetId();
}
const char* core_DBListInfo::GetIdList() const { return Text("idlist"); }
const char* core_DBListInfo::GetVocabularyMapToFields() const { return Text("vocabularymap"); }
long core_DBListInfo::GetType() const { return GetItem("type", 0L); }
bool core_DBListInfo::Flag(const char* name) const { return TrueText(Text(name)); }
bool core_DBListInfo::IsHideFromDBList() const { return Flag("hidden"); }
bool core_DBListInfo::IsUpdate() const { return Flag("update") || Flag("isupdate"); }
unsigned long core_DBListInfo::GetNumberOfRecords() const { return records_; }
long core_DBListInfo::GetNumberOfSubheadingLevels() const {
  // The engine writes "subheading.levels" when it loads a thesaurus; a
  // definition may give "subheadinglevels" itself.
  return GetItem("subheading.levels", GetItem("subheadinglevels", 0L));
}

// These facts come from the listing, or from the members of a selection, and not from the items.
// They are set again on each changed listing, so all of them are overwritten together.
void core_DBListInfo::SetEntryFacts(bool fulltext, bool sgml, const std::string& fulltextField,
                                    unsigned long records, const ServerInfo& server,
                                    bool thesaurus) {
  hasThesaurus_ = thesaurus;
  hasFulltext_ = fulltext;
  hasSgml_ = sgml;
  fulltextField_ = fulltextField;
  records_ = records;
  server_ = server;
}

// Tells whether the text names this database, either as a QX URL or as a comma list of set or
// database identifiers. Case does not matter; null is false.
bool core_DBListInfo::Contains(const char* setText) const {
  if (!setText) return false;
  std::string_view text = setText;
  qdb::QxUrl url;
  // Text with a "(" that does not decode, or that decodes to no parts, is read as a comma list
  // instead.
  if (text.find('(') != std::string_view::npos && qdb::QxUrl::Decode(text, &url).ok() &&
      !url.parts().empty()) {
    for (const qdb::QxPart& p : url.parts()) {
      if (p.code == 'S' && (p.body == "*" || SameText(p.body, GetSetid()))) return true;
      if (p.code == 'I' && SameText(p.body, GetId())) return true;
    }
    // A decoded URL is the final answer; its text is not tried again as a list.
    return false;
  }
  std::size_t pos = 0;
  // The <= lets the last piece end the loop: pos becomes size + 1 after it. For "A, B" the pieces
  // are "A" and "B"; empty pieces are skipped, so they match nothing.
  while (pos <= text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string piece = Trimmed(text.substr(pos, end - pos));
    if (!piece.empty() && (SameText(piece, GetSetid()) || SameText(piece, GetId()))) return true;
    pos = end + 1;
  }
  return false;
}
