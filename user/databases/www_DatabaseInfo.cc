// www_DatabaseInfo.cc: descriptions, title screens and dates covered.
#include "user/databases/www_DatabaseInfo.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Help.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"

namespace {

// Produces the HTML of the database information macros. A macro checks the login, gets its
// databases from the opened selection, a criteria or an identifier, and passes their texts through
// Escaped or Formatted. Emit stores the result in the helper's output and returns a reference to
// it, so the next Emit on the same helper replaces what an earlier reference shows.
const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

std::string Str(const prString& s) { return std::string(s, s.GetSize()); }

std::string Escaped(const prString& s) { return www_TextConverter::HtmlEscape(Str(s)); }

// A database text as HTML: escaped, then its record-text codes converted.
std::string Formatted(www_MacroHelper* helper, core_Database* db, const prString& text) {
  // db may be null, as it is for descriptions, which come from the database list and not from an
  // opened database.
  www_TextConverter c(db, helper);
  c.SetSession(helper->Session());
  c.Init(db);
  return c.FormatHtml(www_TextConverter::HtmlEscape(Str(text)), "", false);
}

std::string TitleText(www_MacroHelper* helper, core_Database* db) {
  core_TitlePipe pipe(db);
  return Formatted(helper, db, pipe.GetAll());
}

// The cast is unchecked: these macros may be called only with the www_DatabaseHelper of their
// group, as another helper type would be undefined behaviour.
www_DatabaseHelper* Self(www_MacroHelper* helper) {
  return static_cast<www_DatabaseHelper*>(helper);
}

}  // namespace

const prString& QxOpenedDatesCovered(const char*, www_MacroHelper* helper) {
  if (!helper->Session()->EnsureLogin()) return Emit(helper, "");
  core_Database* db = Self(helper)->GetDatabase();
  if (!db || !db->GetDatabaseInfo()) {
    // GetDatabase may have left its reason as the session's error. An empty error text replaces
    // it, so the macro yields empty text without that message.
    helper->Session()->SetError(prString(), false);
    return Emit(helper, "");
  }
  return Emit(helper, Escaped(db->GetDatabaseInfo()->GetDatesCovered()));
}

const prString& QxDatabaseDescriptions(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  if (!s->EnsureLogin()) return Emit(helper, "");
  core_DBList* list = www_DatabaseHelper::List();
  if (!list) return Emit(helper, "");
  support::Attributes a(helper->ParseAttributes(callText));
  prString criteria = a->GetText("CRITERIA");
  std::vector<std::string> ids;
  if (criteria.GetSize() == 0) {
    // Without a criteria: the members of the opened selection.
    core_Database* db = Self(helper)->GetDatabase();
    if (!db) {
      s->SetError(prString(), false);
      return Emit(helper, "");
    }
    for (unsigned long i = 0; i < db->Count(); ++i) ids.push_back(db->GetMember(i)->GetId());
  } else {
    // The array belongs to the helper and is refilled by later builds, so the identifiers are
    // copied out before use.
    prStringArray& array = Self(helper)->BuildDatabaseArray(criteria, false);
    for (std::size_t i = 0; i < array.Count(); ++i) {
      std::string item = Str(array[i]);
      std::size_t lf = item.find('\n');
      if (lf != std::string::npos) item.erase(0, lf + 1);
      ids.push_back(item);
    }
  }
  std::string out;
  bool first = true;
  // Output follows the order of ids, not of the list. The inner loop does not stop at a match, so
  // an identifier with two list entries gets two headings, and one without an entry gets none.
  for (const std::string& item : ids) {
    for (unsigned long e = 0; e < list->Count(); ++e) {
      core_DBListInfo* info = list->GetDbInfo(e);
      if (!info || item != info->GetId()) continue;
      out += "<H3>";
      // The anchor goes on the first heading only, so the name "description" occurs once in the
      // output.
      if (first) out += "<A NAME=\"description\"></A>";
      first = false;
      out += Escaped(www_DatabaseHelper::DisplayName(info)) + "</H3><P>";
      const char* description = info->GetDescription();
      out += description && *description ? Formatted(helper, nullptr, prString(description))
                                         : std::string("No description available");
      out += "</P>";
    }
  }
  return Emit(helper, out);
}

const prString& QxOpenedTitleScreens(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  if (!s->EnsureLogin()) return Emit(helper, "");
  core_Database* db = Self(helper)->GetDatabase();
  if (!db) {
    s->SetError(prString(), false);
    return Emit(helper, "");
  }
  std::string out;
  std::set<std::string> shown;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    // One title screen is shown per set identifier. When two members share one, insert fails for
    // the second, and the heading keeps the name of the first.
    if (!member || !shown.insert(member->GetSetid()).second) continue;
    out += "<H3>" + Escaped(www_DatabaseHelper::DisplayName(member->GetDatabaseInfo())) +
           "</H3><P>" + TitleText(helper, member) + "</P>";
  }
  return Emit(helper, out);
}

const prString& QxDbTitleScreen(const char* callText, www_MacroHelper* helper) {
  static const char kNone[] = "There is no Title text available for this database.";
  www_Session* s = helper->Session();
  if (!s->EnsureLogin()) return Emit(helper, kNone);
  core_DBList* list = www_DatabaseHelper::List();
  support::Attributes a(helper->ParseAttributes(callText));
  prString id = a->GetText("DBID");
  // A comma would make this a list of databases, while the macro shows the title of a single one,
  // so lists get the fallback text.
  if (!list || id.GetSize() == 0 || id.Index(prString(",")) != prString::kNotFound)
    return Emit(helper, kNone);
  // Opened apart from the reader's selection, which stays as it is, and deleted on return.
  std::unique_ptr<core_Database> db(list->CreateDB(id));
  if (!db) return Emit(helper, kNone);
  std::string text = TitleText(helper, db.get());
  // A database that opens but has no title text gives the same fallback as one that cannot be
  // opened.
  return Emit(helper, text.empty() ? std::string(kNone) : text);
}
