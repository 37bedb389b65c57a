// www_DatabaseInit.cc: the initialiser of every opened database.
#include "user/databases/www_DatabaseInit.h"

#include <cctype>
#include <cstring>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_FieldGroups.h"
#include "coreapi/core_FieldTable.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"

// Prepares an opened database for use by the macros. InitializeDatabase registers the field
// groups, numbers the fields that have a content type, picks a field to stand for "*URLFIELD",
// sets up character conversion and stores the default field lists. Results are kept as items of
// the database info, where other code such as GetDatabase reads them. The groups must be
// registered before AddUrlField, which looks up "*A".
const char kBrowserToPc437Map[] =
    "82=2C,83=9F,88=5E,8A=53,8B=3C,8C=4F45,91:92>27,93:94>22,95=F9,96:97>2D,98=7E,9A=73,9B=3E,"
    "9C=6F65,9F=59,A0=20,A1=AD,A2=9B,A3=9C,A5=9D,A6=7C,AB=3C,AC=AA,AD=2E,B0=F8,B1=F1,B2=FD,B4=27,"
    "BB=3E,BC=AC,BD=AB,BF=A8,C0:C3>41,C4:C5=8E,C6=92,C7=80,C8=45,C9=90,CA:CB>45,CC:CF>49,D0=44,"
    "D1=A5,D2:D5>4F,D6=99,D8=4F,D9:DB>55,DC=9A,DD=59,DE=50,DF=E1,E0=85,E1=A0,E2=83,E3=61,E4=84,"
    "E5=86,E6=91,E7=87,E8=8A,E9=82,EA:EB=88,EC=8D,ED=A1,EE=8C,EF=8B,F0=64,F1=A4,F2=95,F3=A2,F4=93,"
    "F5=6F,F6=94,F7=F6,F8=6F,F9=97,FA=A3,FB=96,FC=81,FD=79,FE=70,FF=98";

namespace {

bool InAllFields(const core_Field& field) { return (field.GetFlags() & 1) != 0; }

bool HasSeparateIndex(const core_Field& field) {
  return field.GetIndexType() == 2 || field.GetIndexType() == 3;
}

void RegisterGroups(core_Database* db) {
  std::vector<core_FieldGroupRecord> groups;
  // The "*R" group is offered only where there is full text; the other groups are registered for
  // each database.
  if (db->HasFulltext()) groups.push_back({2, "*R", "", "ALL REFERENCE", 0x1007, nullptr, 0});
  groups.push_back({2, "*A", "", "All Fields", 7, InAllFields, 0});
  groups.push_back({2, "HITS", "", "Fields With Hits", 0, nullptr, 0});
  groups.push_back({2, "*F", "", "Free text fields", 0x1027, nullptr, 2});
  groups.push_back(
      {2, "*SEPARATE", "", "Fields with separate indexes", 0x1027, HasSeparateIndex, 0});
  core_RegisterFieldGroups(db->GetCoreObject(), groups.data(), groups.size());
}

// Links a field's table position to its content type. The type comes from the database info or,
// failing that, from a session setting such as "DB.abcd.fi.TI.ContentType". For TI at position 4,
// the field carries 4, and "ContentType.4" and "ContentField.4" hold the type and "TI". Fields
// without a type are skipped.
void NumberContentTypes(core_Database* db, www_Session* session) {
  core_DBListInfo* info = db->GetDatabaseInfo();
  core_FieldTable table(db);
  table.ClearContext();
  for (unsigned long i = 0; i < table.GetCount(); ++i) {
    core_Field* field = table.Skipto(i);
    if (!field) continue;
    std::string shortName = field->GetShortName();
    std::string type = info->GetItem(("fi." + shortName + ".ContentType").c_str(), "");
    if (type.empty() && session) {
      std::string key = std::string("DB.") + db->GetId() + ".fi." + shortName + ".ContentType";
      type = session->Setting(key.c_str(), "");
    }
    if (type.empty()) continue;
    field->SetWhateverIWant(static_cast<long>(i));
    field->Update();
    std::string position = std::to_string(i);
    info->StoreItem(("ContentType." + position).c_str(), type.c_str());
    info->StoreItem(("ContentField." + position).c_str(), shortName.c_str());
  }
}

bool TitleCandidate(const core_Field& field) {
  return field.GetFieldType() == 0 && std::strcmp(field.GetShortName(), "AN") != 0 &&
         !field.IsFocusItem() && !field.IsHideFromUser();
}

// The first candidate among the fields `criteria` looks up; with `mustSay`
// only one whose long name contains it.
std::string FirstTitleField(core_FieldTable& table, const char* criteria, bool expand,
                            const char* mustSay) {
  // Lookup narrows the table to the matching fields, so Skipto(i) below counts within the matches.
  // The search for mustSay is case-sensitive.
  unsigned long n = table.Lookup(criteria, expand);
  for (unsigned long i = 0; i < n; ++i) {
    core_Field* field = table.Skipto(i);
    if (!field || !TitleCandidate(*field)) continue;
    if (mustSay && !std::strstr(field->GetLongName(), mustSay)) continue;
    return field->GetShortName();
  }
  return "";
}

// Tries ever wider choices, stopping at the first hit: a TI field, a CITN field whose long name
// contains "TITLE", another CITN field, then one from "*A". If none is a title candidate, no
// "*URLFIELD" is added or stored.
void AddUrlField(core_Database* db) {
  core_FieldTable table(db);
  std::string chosen = FirstTitleField(table, "TI", false, nullptr);
  if (chosen.empty()) chosen = FirstTitleField(table, "CITN", true, "TITLE");
  if (chosen.empty()) chosen = FirstTitleField(table, "CITN", true, nullptr);
  if (chosen.empty()) chosen = FirstTitleField(table, "*A", true, nullptr);
  if (chosen.empty()) return;
  table.AddField("*URLFIELD", "URL Field", chosen.c_str());
  db->GetDatabaseInfo()->StoreItem("*URLFIELD", chosen.c_str());
}

// The fourth character decides: "abc9" passes, while "abcd" and the shorter "ab1" do not.
// BuildDatabaseArray applies the same test to find current entries, so the two should change
// together.
bool YearNumbered(const char* id, long listType) {
  return listType < 2 && id && std::strlen(id) > 3 &&
         std::isdigit(static_cast<unsigned char>(id[3]));
}

}  // namespace

void InitializeDatabase(core_Database* db, www_Session* session) {
  if (!db) return;
  core_DBListInfo* info = db->GetDatabaseInfo();
  // The mark is kept on the info, so a repeated call with the same info changes nothing. A later
  // change of the session's default fields is therefore not taken over here.
  if (!info || info->GetItem("nimbal.initialized")) return;
  RegisterGroups(db);
  info->StoreItem("nimbal.initialized", "1");
  NumberContentTypes(db, session);
  AddUrlField(db);
  if (info->GetItem(":52") || YearNumbered(db->GetId(), info->GetType()))
    info->StoreItem("isupdate", "1");
  db->SetClientTransformation("ISO-8859-1", "PC-437", kBrowserToPc437Map);
  db->SetCurrentCharset("ISO-8859-1");
  // One session value replaces the show, print and download defaults together. If it is empty or
  // there is no session, the database's own three lists are used.
  std::string wanted = session ? session->GetItem("qx.record.fields.default.p", "") : "";
  info->StoreItem("cCFG_DEFAULTSHOWFIELDS",
                  wanted.empty() ? db->DefaultShowFields() : wanted.c_str());
  info->StoreItem("cCFG_DEFAULTPRINTFIELDS",
                  wanted.empty() ? db->DefaultPrintFields() : wanted.c_str());
  info->StoreItem("cCFG_DEFAULTDOWNLOADFIELDS",
                  wanted.empty() ? db->DefaultDownloadFields() : wanted.c_str());
}

// For callers that have no session at hand. Without an environment the session is null, and
// InitializeDatabase then does without session settings.
void InitializeOpenedDatabase(core_Database* db) {
  www_Environment* env = www_Environment::Instance();
  InitializeDatabase(db, env ? env->GetSession() : nullptr);
}
