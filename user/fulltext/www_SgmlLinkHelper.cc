// www_SgmlLinkHelper.cc: the group's macro table and its macros.
#include "user/fulltext/www_SgmlLinkHelper.h"

#include <strings.h>

#include <memory>
#include <string>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_StructureIndex.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/fulltext/www_FullText.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/records/www_RecordHelper.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// Macros that link to SGML documents and report on them. The link macros put lettered parts
// together into a QX URL with core_DecodeQXUrl, and DocumentLink wraps it as the parameter
// "qx.url.p" of a command link. Results go out through Emit, which gets an empty string when a
// needed database or record is absent. Some macros work through session items instead: QxLink
// parks long targets there, and WildCitation and StructureIndexes leave their results there. The
// constructor registers the functions by the macro names in kTable.
constexpr std::size_t kLongLink = 120;
constexpr long kDefaultParkedMax = 50;

prString Str(const std::string& s) { return prString(s.data(), static_cast<unsigned>(s.size())); }

// The cast is unchecked, so functions that use it may be registered only with a
// www_SgmlLinkHelper.
www_SgmlLinkHelper* Self(www_MacroHelper* helper) {
  return static_cast<www_SgmlLinkHelper*>(helper);
}

// The command link (relative to the site) to the document a QX URL names.
prString DocumentLink(www_MacroHelper* helper, const char* qxUrl) {
  prString args = "qx.url.p=";
  www_Variables::UrlEncode(args, qxUrl, false);
  return helper->MakeFormUrl(prString(), prString(), args, false);
}

// "www.public_url" when it is an http or https address, ending in "/";
// "" otherwise (links then stay relative to the site).
std::string PublicUrl(www_Session* s) {
  std::string url = static_cast<const char*>(s->Setting("www.public_url", ""));
  bool web =
      strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
  // The address goes into links, so one with blanks, quotes, angle brackets or line breaks is
  // refused as a whole.
  if (!web || url.find_first_of(" \"'<>\r\n") != std::string::npos) return "";
  if (url.back() != '/') url += '/';
  return url;
}

const prString& SgmlTocUrl(const char*, www_MacroHelper* helper) {
  core_Database* set = helper->Session()->GetDatabaseSet();
  if (!set || !set->GetDatabaseInfo()) return Emit(helper, prString());
  // The opened database names its separate table-of-contents database in this entry; without it
  // there is no link.
  std::string id = set->GetDatabaseInfo()->GetItem("SGML.TOC.DBID", "");
  core_DBList* list = id.empty() ? nullptr : www_DatabaseHelper::List();
  if (!list) return Emit(helper, prString());
  // The database is opened only to read its "SGML.FIELD" entry and is released on return.
  std::unique_ptr<core_Database> toc(list->CreateDB(id.c_str()));
  if (!toc || !toc->GetDatabaseInfo()) return Emit(helper, prString());
  core_DecodeQXUrl url;
  url.AddPart('I', id.c_str());
  url.AddPart('J', "1");
  url.AddPart('L', toc->GetDatabaseInfo()->GetItem("SGML.FIELD", ""));
  return Emit(helper, DocumentLink(helper, url.GetQXUrl()));
}

// The name of the persistent variable that parks `target`: the one that
// holds it already, else the first free one, else (all taken) the oldest
// slot, which is overwritten.
std::string ParkingName(www_Session* s, const std::string& target) {
  long max = s->Setting("www.fulltext.parked_links_max", kDefaultParkedMax);
  // At least one slot, because `max` is also the divisor below.
  if (max < 1) max = 1;
  // Static, so it carries on from call to call: with 50 slots the overwrites go 0, 1, up to 49 and
  // then 0 again.
  static unsigned long counter = 0;
  std::string free;
  for (long n = 0; n < max; ++n) {
    std::string name = "nimbal.entity." + std::to_string(n) + ".p";
    const char* held = s->GetItem(name.c_str());
    if (held && target == held) return name;
    // The scan goes on after a free slot is found, since a later one may already hold the target:
    // with slot 0 free and slot 3 holding it, slot 3 is returned and no second copy is made.
    if (!held && free.empty()) free = name;
  }
  if (!free.empty()) return free;
  return "nimbal.entity." + std::to_string(counter++ % static_cast<unsigned long>(max)) + ".p";
}

const prString& QxLink(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  std::string target = a->GetString("TARGET", "");
  core_DecodeQXUrl parts(target.c_str());
  // A target that names a field but no content type is asked for as SGML. This is done before
  // parking, so the stored URL carries the type as well.
  if (parts.HasCode('L') && !parts.HasCode('M')) target += "M(text/x-sgml)";
  prString relative = DocumentLink(helper, target.c_str());
  std::string link(relative, relative.GetSize());
  std::string base = PublicUrl(s);
  if (!base.empty()) {
    std::size_t skip = 0;
    while (skip < link.size() && link[skip] == '/') ++skip;
    link = base + link.substr(skip);
  }
  // The length is taken with the public address included: 120 characters still go out as they are,
  // 121 are parked.
  if (link.size() > kLongLink) {
    std::string name = ParkingName(s, target);
    s->StoreItem(name.c_str(), target.c_str());
    core_DecodeQXUrl parked;
    // The short link carries just the variable's name, so it works only where that variable is
    // still set. It is relative to the site, without the public address.
    parked.AddPart('W', name.c_str());
    relative = DocumentLink(helper, parked.GetQXUrl());
    link.assign(relative, relative.GetSize());
  }
  return Emit(helper, Str(link));
}

const prString& GetNotation(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  core_DecodeQXUrl parts(a->GetString("TARGET", ""));
  std::string name;
  for (parts.Rewind(); parts.NextPart();) {
    // With several W parts the last one wins. W(gif) looks up the entry "notation.gif".
    if (parts.GetCodeId() == 'W') name = parts.GetBody();
  }
  if (name.empty()) return Emit(helper, prString());
  core_Database* db = nullptr;
  if (www_RecordHelper* records = Self(helper)->Records()) {
    core_Record* record = records->CurrentRecord();
    db = record ? record->GetDatabase() : nullptr;
  }
  // The current record's own database is preferred, because the opened set may hold several; the
  // set serves when there is no record.
  if (!db) db = helper->Session()->GetDatabaseSet();
  if (!db || !db->GetDatabaseInfo()) return Emit(helper, prString());
  std::string key = "notation." + name;
  return Emit(helper, www_EscapeHtml(db->GetDatabaseInfo()->GetItem(key.c_str(), "")));
}

const prString& WildCitation(const char*, www_MacroHelper* helper) {
  // Emits nothing; the result is the variable, the same one the document links of this group send
  // as their parameter.
  helper->Session()->StoreItem("qx.url.p", www_LastServedQxUrl());
  return Emit(helper, prString());
}

const prString& StructureIndexes(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  // These are the names of the variables to fill, not their contents.
  prString elementList = a->GetText("ELEMENTLIST", "qx.structureindex.element.list.p");
  prString longList = a->GetText("LONGNAMELIST", "qx.structureindex.longname.list.p");
  // Both names are checked before anything is stored, so a refusal of either leaves both variables
  // as they were.
  if (!support::MayStore(a.get(), "ELEMENTLIST", elementList) ||
      !support::MayStore(a.get(), "LONGNAMELIST", longList))
    return Emit(helper, prString());
  // The lists start from what the variables already hold, so a further call builds on the earlier
  // one.
  prString elements = s->GetNamedItem(elementList, "");
  prString longNames = s->GetNamedItem(longList, "");
  core_StructureIndex index(db);
  for (bool more = index.First(); more; more = index.Next()) {
    elements.AppendSubstring(index.GetElementName(), ',');
    longNames.AppendSubstring(index.GetLongName(), '|');
  }
  s->StoreItem(elementList, elements);
  s->StoreItem(longList, longNames);
  return Emit(helper, prString());
}

const prString& TextUrl(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  www_RecordHelper* records = Self(helper)->Records();
  core_Record* record = records ? records->CurrentRecord() : nullptr;
  core_Database* db = record ? record->GetDatabase() : nullptr;
  // A null `db` covers a missing record too, so `record` can be used freely below.
  if (!db) return Emit(helper, prString());
  std::string field = db->GetFulltextFieldname();
  core_DecodeQXUrl url;
  url.AddPart('I', db->GetId());
  std::string search = s->GetItem("qx.search.value.p", "");
  // Without a search the record is named by its number in the database. With one, the URL carries
  // the search, and the current position in its result, 1 by default, takes the place of the
  // number.
  if (search.empty()) {
    url.AddPart('J', std::to_string(record->GetNormalizedRecordNumber()).c_str());
  } else {
    url.AddPart('F', search.c_str());
    url.AddPart('J', s->GetItem("qx.currentrecord", "1"));
  }
  url.AddPart('L', field.c_str());
  prString label = "The ";
  // The field name comes from the database, so it is escaped before it becomes link text.
  label += www_EscapeHtml(field);
  label += " Content";
  return Emit(helper, helper->MakeLink(label, DocumentLink(helper, url.GetQXUrl()), prString(),
                                       prString()));
}

// AddEntries gets no length, so the row of null pointers has to stay last. A new macro needs a row
// here.
const MacroTableRow kTable[] = {
    {"QX.SGML.TOC.URL", SgmlTocUrl},
    {"QX.LINK", QxLink},
    {"QX.GETNOTATION", GetNotation},
    {"QX.WILD.CITATION", WildCitation},
    {"QX.SGML.GETSTRUCTUREINDEXES", StructureIndexes},
    {"QX.SGML.TEXTURL", TextUrl},
    {nullptr, nullptr},
};

}  // namespace

www_SgmlLinkHelper::www_SgmlLinkHelper(www_Session* session) : www_MacroHelper(session) {
  SetRecordSource("_WILD");
  AddEntries(kTable);
}

www_RecordHelper* www_SgmlLinkHelper::Records() {
  // The pointer is borrowed from the session's helper list and kept. A search that finds nothing
  // is repeated on the next call, so callers must test for null.
  if (records_) return records_;
  for (const auto& h : Session()->Helpers()) {
    if (h->RecordSource() == "_SHOW") {
      // Gives null if the helper with that record source is of another class.
      records_ = dynamic_cast<www_RecordHelper*>(h.get());
      break;
    }
  }
  return records_;
}

// The caller takes over the new object.
www_MacroHelper* NewSgmlLinkHelper(www_Session* session) { return new www_SgmlLinkHelper(session); }
