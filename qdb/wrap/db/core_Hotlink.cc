// core_Hotlink.cc: hotlinks read from record text.
#include "coreapi/core_Hotlink.h"

#include <cstdlib>

#include "coreapi/core_Database.h"

// Splits the QX URL text of a link into its parts and rebuilds from them the URL to follow.
// SetFromDatabase() supplies the database for a link that names neither a database nor a set, and
// may come before or after SetHotlinkText(). When it comes after, BuildURL() has to run again
// before the URL carries that database.
void core_Hotlink::SetFromDatabase(core_Database* db) {
  if (db && databaseId_.empty() && setId_.empty()) databaseId_ = db->GetId();
  fromId_ = db ? db->GetId() : "";
}

bool core_Hotlink::SetHotlinkText(const char* text) {
  text_ = text ? text : "";
  core_DecodeQXUrl parts(text_.c_str());
  prompt_ = parts.GetBodyOf('P');
  literal_ = parts.GetBodyOf('X');
  goto_ = parts.GetBodyOf('G');
  setId_ = parts.GetBodyOf('S');
  rawType_ = parts.GetBodyOf('T');
  databaseId_ = parts.GetBodyOf('I');
  if (databaseId_.empty() && setId_.empty()) databaseId_ = fromId_;
  BuildURL();
  return parts.IsValid();
}

long core_Hotlink::GetRawDataType() const { return std::strtol(rawType_.c_str(), nullptr, 10); }

const char* core_Hotlink::BuildURL() {
  core_DecodeQXUrl parts(text_.c_str());
  core_DecodeQXUrl out;
  if (!databaseId_.empty()) {
    out.AddPart('I', databaseId_.c_str());
  } else if (!setId_.empty()) {
    out.AddPart('S', setId_.c_str());
  }
  while (parts.NextPart()) {
    int c = parts.GetCodeId();
    if (c == 'P' || c == 'G' || c == 'T' || c == 'X' || c == 'I' || c == 'S') continue;
    out.AddPart(c, parts.GetBody());
  }
  built_ = out.GetQXUrl();
  SetQXUrl(built_.c_str());
  return built_.c_str();
}
