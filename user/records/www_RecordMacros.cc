// www_RecordMacros.cc: the macros of the record group: the page of records,
// the current-record macros and the text layout helpers.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_RecordArray.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/delivery/www_DeliveryMacros.h"
#include "user/fulltext/www_FullText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/records/www_RecordHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/server/www_LoginTarget.h"
#include "user/server/www_ServerRequests.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;

// The cast is unchecked, so the functions in kTable that use it must be called with a helper that
// really is a www_RecordHelper.
www_RecordHelper* Self(www_MacroHelper* helper) { return static_cast<www_RecordHelper*>(helper); }

// The text is kept in the helper's own Output string and the result is a reference to it, so a
// second Emit on the same helper overwrites what the first one returned.
const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a byte above 0x7F has to pass
  // through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string UrlEncode(const std::string& text) {
  prString out;
  www_Variables::UrlEncode(out, text.c_str(), true);
  return std::string(out, out.GetSize());
}

// Stores a value under the variable an attribute names, when that name
// may be stored.
bool StoreNamed(www_MacroAttributes* a, const char* attribute, const std::string& value) {
  std::string name = a->GetString(attribute, "");
  if (name.empty()) return false;
  // The result tells whether the attribute was given, not whether the value was stored. A name
  // that MayStore refuses also ends in true, so CurrentIds prints nothing in that case either.
  if (support::MayStore(a, attribute, name.c_str()))
    a->Session()->StoreItem(name.c_str(), value.c_str());
  return true;
}

// The fields of `record` that `list` names, each formatted (or plain).
std::string FieldsOf(www_RecordHelper* self, core_Record& record, const std::string& list,
                     const char* contentType, bool plain, bool encode) {
  // The field list is narrowed on a copy, so the caller's record keeps the fields it had and later
  // macros still see them.
  core_Record copy(record);
  copy.SetFieldList(list.c_str());
  std::string out;
  for (unsigned long i = 0; i < copy.CountFields(); ++i) {
    core_RecordField& field = copy[i];
    std::string text;
    if (plain) {
      www_TextConverter c(copy.GetDatabase(), self);
      c.SetSession(self->Session());
      text = c.PlainText(field.GetText());
    } else {
      text = self->FieldText(field, copy.GetDatabase(), contentType, false);
    }
    // Removes one line end, with the line feed tested first so that "\r\n" goes as a whole:
    // "Title\r\n" becomes "Title", while "Title\n\n" keeps its first line feed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Each field is encoded on its own and joined with nothing between, so two fields "A\n" and
    // "B\n" come out as "AB".
    out += encode ? UrlEncode(text) : text;
  }
  return out;
}

// ---- the page of records ----

const prString& RecordNumber(const char*, www_MacroHelper* helper) {
  return Emit(helper, helper->Session()->GetItem("QX.RECORD.NUMBER.P", "1"));
}

const prString& RecordHowMany(const char*, www_MacroHelper* helper) {
  // The array is asked for before HowMany is read from the same helper; its result is not needed
  // here, so a null array still prints the number.
  Self(helper)->CurrentArray();
  return Emit(helper, std::to_string(Self(helper)->HowMany()));
}

const prString& RecordCounts(const char*, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  // Without an array the macro prints "0" and leaves both session counts as they were. With one,
  // the count is stored under two names as well as printed.
  if (!self->CurrentArray()) return Emit(helper, "0");
  std::string n = std::to_string(self->Count());
  helper->Session()->StoreItem("qx.record.counts", n.c_str());
  helper->Session()->StoreItem("qx.record.hits.p", n.c_str());
  return Emit(helper, n);
}

const prString& RecordText(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  const std::string filename = a->GetString("FILENAME", "");
  const bool output = a->IsTrue("OUTPUT", true);
  const bool raw = a->IsTrue("RAW", false);
  // Cleared first, so each early return below leaves zero behind and not the size of the page
  // written before.
  self->SetLastWritten(0);
  core_RecordArray* array = self->CurrentArray();
  if (!array) return Emit(helper, "");
  const unsigned long count = array->GetCount();
  if (count == 0) return Emit(helper, "");
  if (raw) array->SetMarkupLevel(0);
  long number = s->GetItem("QX.RECORD.NUMBER.P", 1L);
  // The session's number counts from 1 and the array from 0: number 21 gives i = 20. Zero or a
  // negative number starts at the first record.
  unsigned long i = number > 0 ? static_cast<unsigned long>(number - 1) : 0;
  if (i >= count) return Emit(helper, "");
  unsigned long h = static_cast<unsigned long>(self->HowMany());
  // i is below count at this point, so the subtraction cannot wrap. With 25 records, number 21 and
  // HowMany 10, i is 20 and h is cut to 5.
  if (h > count - i) h = count - i;
  self->SetLastWritten(h);
  if (h == 0) return Emit(helper, "");
  self->ApplyFieldList(array, s->GetDatabaseSet());
  const unsigned long start = static_cast<unsigned long>(s->GetItem("qx.nextsection", 0L));
  std::string out;
  // The page budget is tested before each record, so a page that has used it up ends between two
  // records and what is already in out is still sent.
  for (unsigned long k = 0; k < h && !s->PageBudget().exhausted(); ++k) {
    // With OUTPUT off the records are still read: the text of each field is fetched and dropped,
    // up to the first full text field, and nothing is added to the page.
    if (!output) {
      core_Record& r = (*array)[i++];
      for (unsigned long f = 0; f < r.CountFields(); ++f) {
        if (r[f].IsFullText()) break;
        (void)r[f].GetText();
      }
      continue;
    }
    if (filename.empty()) {
      core_Record& r = (*array)[i++];
      if (!raw) out += "<hr><b>";
      // i was already raised when the record was taken, so it now counts from 1: index 20 of 25 is
      // headed "Record 21 of 25".
      out += "Record " + std::to_string(i) + " of " + std::to_string(count) + " in ";
      const char* name = r.GetDatabase() ? r.GetDatabase()->GetName() : "";
      out += raw ? std::string(name) : www_TextConverter::HtmlEscape(name);
      if (!raw) out += "</b><dl compact>";
      out += "\n";
      // A false result ends the page here, whatever number of records is left in h; the text
      // collected so far is still returned.
      if (!self->FormatRecord(i, start, r, out, raw, true, false)) break;
      if (!raw) out += "</dl>";
      out += "\n";
      continue;
    }
    ++i;
    // Must be stored before the template runs, because macros inside it, such as
    // QX.CURRENTRECORD.TEXT, find their record through this item. i was raised just above, so the
    // stored number counts from 1.
    s->StoreItem("qx.currentrecord", static_cast<long>(i));
    www_Template t(s, prString(filename.c_str()));
    if (!t.Found()) {
      // The missing template is reported in the page, not as the page's
      // error.
      s->SetError(prString(), false);
      out += "no error form form to include";
      break;
    }
    const prString& r = t.Process(true);
    out.append(r, r.GetSize());
    // Tested only after the template's text was appended, so the last record processed stays on
    // the page and the loop stops before the next one.
    if (s->GetItem("qx.maxtextexceeded")) break;
  }
  return Emit(helper, output ? out : std::string());
}

const prString& RecordFieldText(const char*, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_RecordArray* array = self->CurrentArray();
  // Set even when there is no record to show; this macro works on the first record, whatever the
  // item held before.
  helper->Session()->StoreItem("qx.currentrecord", "1");
  if (!array || array->GetCount() == 0) return Emit(helper, "");
  // A copy again, so that the switch to the preferred fields does not change the record inside the
  // array.
  core_Record record((*array)[0]);
  record.SetFieldList(record.GetPreferedFieldList());
  std::string out = "<dl compact>\n";
  for (unsigned long i = 0; i < record.CountFields(); ++i)
    out += "<dt>" + self->FieldText(record[i], record.GetDatabase(), nullptr, false);
  out += "</dl>\n";
  return Emit(helper, out);
}

const prString& RecordInitialize(const char*, www_MacroHelper* helper) {
  // The CurrentArray call is all the work of this macro; a page can place it ahead of the others,
  // since it prints nothing.
  Self(helper)->CurrentArray();
  return Emit(helper, "");
}

// ---- the current record ----

const prString& CurrentField(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_Record* r = self->CurrentRecord();
  if (!r) return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  std::string type = a->GetString("ContentType", "");
  // Only the word YES, in upper or lower case, turns encoding on; other values such as "1" or
  // "TRUE" leave the text as FieldText made it.
  bool encode = Upper(a->GetString("ENCODE", "NO")) == "YES";
  return Emit(helper, FieldsOf(self, *r, a->GetString("FIELD", ""), type.c_str(), false, encode));
}

// Serves both id macros. With a MACRO attribute the value goes unescaped into the named variable
// and nothing is printed; without one it is printed, escaped for HTML.
const prString& CurrentIds(const char* callText, www_MacroHelper* helper, bool setid) {
  core_Record* r = Self(helper)->CurrentRecord();
  if (!r || !r->GetDatabase()) return Emit(helper, "");
  std::string value = setid ? r->GetDatabase()->GetSetid() : r->GetDatabase()->GetId();
  Attributes a(helper->ParseAttributes(callText));
  if (StoreNamed(a.get(), "MACRO", value)) return Emit(helper, "");
  return Emit(helper, www_TextConverter::HtmlEscape(value));
}

const prString& CurrentDbId(const char* callText, www_MacroHelper* helper) {
  return CurrentIds(callText, helper, false);
}

const prString& CurrentSetId(const char* callText, www_MacroHelper* helper) {
  return CurrentIds(callText, helper, true);
}

const prString& CurrentDbName(const char*, www_MacroHelper* helper) {
  core_Record* r = Self(helper)->CurrentRecord();
  if (!r || !r->GetDatabase()) return Emit(helper, "");
  prString name = www_DatabaseHelper::DisplayName(r->GetDatabase()->GetDatabaseInfo());
  www_Environment* env = www_Environment::Instance();
  // The log line is written on each call while statistics are on, so a page that uses the macro
  // twice for a record logs it twice. The log gets the plain name; only the printed one is
  // escaped.
  if (env && env->IsStatisticsLogOn()) env->WriteStatistics(true, "DBRecRet", name);
  return Emit(helper, www_TextConverter::HtmlEscape(std::string(name, name.GetSize())));
}

const prString& CurrentText(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  www_Session* s = helper->Session();
  core_RecordArray* array = self->CurrentArray();
  if (!array || array->GetCount() == 0) return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  const std::string field = a->GetString("FIELD", "");
  const bool output = a->IsTrue("OUTPUT", true);
  const bool raw = a->IsTrue("RAW", false);
  const bool noCrLf = a->IsTrue("NOCRLF", false);
  // Unlike FieldsOf, this sets the field list on the array itself, so it stays in force after the
  // macro returns. The comparison avoids setting a list that is already in place.
  if (field.empty())
    self->ApplyFieldList(array, nullptr);
  else if (field != array->GetFieldList())
    array->SetFieldList(prString(field.c_str()));
  long n = s->GetItem("qx.currentrecord", 1L);
  // A number outside the array falls back to the first record: with 25 records, 0 and 30 both
  // become 1. This also keeps n - 1 a valid index.
  if (n < 1 || static_cast<unsigned long>(n) > array->GetCount()) n = 1;
  if (raw) array->SetMarkupLevel(0);
  core_Record& record = (*array)[static_cast<unsigned long>(n - 1)];
  // OUTPUT is tested only now, so the field list and the markup level set above take effect even
  // when nothing is printed.
  if (!output) return Emit(helper, "");
  std::string out;
  const unsigned long start = static_cast<unsigned long>(s->GetItem("qx.nextsection", 0L));
  // When formatting reports false, the page position is moved to this record. RecordText reads the
  // same item as its starting number, so its next page begins with this record again.
  if (!self->FormatRecord(static_cast<unsigned long>(n), start, record, out, raw, false, noCrLf)) {
    s->StoreItem("QX.RECORD.NUMBER.P", n);
    s->StoreItem("qx.record.lastshown.p", n);
  }
  return Emit(helper, out);
}

const prString& CurrentPlainText(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_Record* r = self->CurrentRecord();
  if (!r) return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  std::string field = a->GetString("FIELD", "");
  bool encode = Upper(a->GetString("ENCODE", "NO")) == "YES";
  // "*URLFIELD" is a special value that stands for the record's own list of preferred fields;
  // another value is used as a field list as it is.
  if (field == "*URLFIELD") field = r->GetPreferedFieldList();
  return Emit(helper, FieldsOf(self, *r, field, nullptr, true, encode));
}

const prString& CurrentShortSo(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_Record* r = self->CurrentRecord();
  if (!r) return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  std::string text = a->GetString("TEXT", "");
  // A TEXT attribute wins over FIELD; the record's fields are read only when it is missing or
  // empty.
  if (text.empty()) text = FieldsOf(self, *r, a->GetString("FIELD", ""), nullptr, true, false);
  // Only the first line is cut up. When there is no line end, find_first_of gives npos and substr
  // keeps the whole text.
  text = text.substr(0, text.find_first_of("\r\n"));
  const std::string position = Upper(a->GetString("POSITION", "END"));
  const std::string delim = a->GetString("DELIM", ". ");
  const bool rest = Upper(a->GetString("REST", "YES")) != "NO";
  const bool encode = Upper(a->GetString("ENCODE", "NO")) == "YES";
  // With "J Biol. 2001. 12-15" and the delimiter ". ", FIRST gives "J Biol", END and SECOND give
  // "2001. 12-15", and THIRD gives "12-15". REST=NO shortens SECOND to "2001" and has no effect on
  // the other positions.
  std::size_t at = delim.empty() ? std::string::npos : text.find(delim);
  std::string result;
  if (at == std::string::npos) {
    // Text without the delimiter gives an empty result for every position, FIRST included; an
    // empty DELIM is treated the same way.
    result.clear();
  } else if (at + delim.size() == text.size()) {
    // The first delimiter found is also the end of the text, so there is nothing to split and the
    // whole text is kept, delimiter included, whatever POSITION says.
    result = text;
  } else if (position == "FIRST") {
    result = text.substr(0, at);
  } else {
    result = text.substr(at + delim.size());
    if (position == "SECOND" || position == "THIRD") {
      std::size_t next = result.find(delim);
      // Only two parts exist: SECOND keeps the one it has, and THIRD has nothing to show.
      if (next == std::string::npos) {
        if (position == "THIRD") result.clear();
      } else if (position == "THIRD") {
        result = result.substr(next + delim.size());
      } else if (!rest) {
        result = result.substr(0, next);
      }
    }
  }
  if (encode) return Emit(helper, UrlEncode(result));
  return Emit(helper, www_TextConverter::HtmlEscape(result));
}

// The QX URL of the current record: by its position in the shown search
// when the search text is known and the list is the search's own order,
// else by its record number.
std::string RecordUrl(www_RecordHelper* self, core_Record& r, bool withSearch) {
  core_DecodeQXUrl url;
  // The record must have a database, which the caller checks beforehand.
  url.AddPart('I', r.GetDatabase()->GetId());
  const char* search = self->Session()->GetItem("qx.search.value.p", "");
  core_Database* set = self->Session()->GetDatabaseSet();
  // A position means something only together with the search that produced it. The list must
  // therefore be unsorted and come from the search, and the session must hold exactly one
  // database, since the URL names just one.
  if (withSearch && *search && !self->Sorted() && set && set->Count() == 1 &&
      strcasecmp(self->Session()->GetItem("QX.RECORD.SOURCE.P", "_SEARCH"), "_SEARCH") == 0) {
    url.AddPart('F', search);
    url.AddPart('J', self->Session()->GetItem("qx.currentrecord", "1"));
  } else {
    url.AddPart('J', std::to_string(r.GetNormalizedRecordNumber()).c_str());
  }
  return url.GetQXUrl();
}

const prString& CurrentUrl(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_Record* r = self->CurrentRecord();
  if (!r || !r->GetDatabase()) return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  const std::string field = a->GetString("FIELD", "");
  const std::string show = a->GetString("SHOWTEMPLATE", "search.htm");
  std::string label;
  if (!field.empty()) {
    core_Record copy(*r);
    copy.SetFieldList(field.c_str());
    if (copy.CountFields()) {
      // The field's text with its highlights; plain when it would carry
      // links of its own (no anchor inside an anchor).
      www_TextConverter c(copy.GetDatabase(), self);
      c.SetSession(self->Session());
      // Only the first field of the list becomes the label, even when FIELD names several.
      std::string text = copy[0ul].GetText();
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      label = c.FormatHtml(www_TextConverter::HtmlEscape(text), "", false);
      if (label.find("<A ") != std::string::npos || label.find("<PRE") != std::string::npos)
        label = www_TextConverter::HtmlEscape(c.PlainText(text));
    }
  }
  // Reached when FIELD is missing, matches no field of the record or yields no text, so that the
  // link has something to click on.
  if (label.empty()) label = "The Record";
  // The record's URL is encoded as a single parameter value, so characters with a meaning in a
  // query string cannot split it. The source _HOTLINK differs from _SEARCH, and under it RecordUrl
  // uses the record number.
  std::string args =
      "qx.url.p=" + UrlEncode(RecordUrl(self, *r, true)) + "&qx.record.source.p=_HOTLINK";
  prString link =
      helper->MakeFormUrl(prString(show.c_str()), prString(), prString(args.c_str()), true);
  // The address is escaped for the attribute, but the label is not, because it is HTML already and
  // a second pass would show its markup as text.
  return Emit(helper, "<A HREF=\"" +
                          www_TextConverter::HtmlEscape(std::string(link, link.GetSize())) + "\">" +
                          label + "</A>");
}

const prString& MakeQxUrl(const char*, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  core_Record* r = self->CurrentRecord();
  if (!r || !r->GetDatabase()) return Emit(helper, "");
  core_DecodeQXUrl url;
  url.AddPart('I', r->GetDatabase()->GetId());
  unsigned kind = r->GetDatabase()->GetDatabaseInfo()->GetServerInfo().kind;
  if (kind >= 1 && kind <= 8) url.AddPart('V', "1");
  url.AddPart('J', std::to_string(r->GetNormalizedRecordNumber()).c_str());
  std::string text = url.GetQXUrl();
  const std::string marked = helper->Session()->GetItem("qx.record.marked.pp", "");
  // If an entry of the comma list of marked records contains this URL, the entry is printed as it
  // stands there. In "a,bUc,d" with the URL "U", b is 2 and e is 5, which gives "bUc". The first
  // and last entries have no comma on one side, hence the npos cases.
  std::size_t at = marked.find(text);
  if (at != std::string::npos) {
    std::size_t b = marked.rfind(',', at);
    b = b == std::string::npos ? 0 : b + 1;
    std::size_t e = marked.find(',', at + text.size());
    text = marked.substr(b, e == std::string::npos ? std::string::npos : e - b);
  }
  return Emit(helper, www_TextConverter::HtmlEscape(text));
}

// A link that opens the record in a new session: the public address, the
// full-record page, and the record named by its database and accession
// number (which stay when a database is loaded again).
const prString& StableUrl(const char*, www_MacroHelper* helper) {
  core_Record* r = Self(helper)->CurrentRecord();
  if (!r || !r->GetDatabase() || !*r->GetAccession()) return Emit(helper, "");
  prString setting = helper->Session()->Setting("www.public_url", "");
  std::string base(setting, setting.GetSize());
  // The link has to work from outside the session, so a base without a colon, and thus without a
  // scheme, is refused. The empty default fails this test too, which is why back() below never
  // meets an empty string.
  if (!www_TextConverter::IsSafeUrl(base) || base.find(':') == std::string::npos)
    return Emit(helper, "");
  if (base.back() != '/') base += '/';
  core_DecodeQXUrl url;
  url.AddPart('I', r->GetDatabase()->GetId());
  std::string accession = r->GetAccession();
  // The accession number is searched as a quoted phrase in the AN field: 12345 becomes "12345" in
  // AN, with the quotes.
  url.AddPart('F', ("\"" + accession + "\" in AN").c_str());
  std::string form = helper->Session()->GetItem("qx.form.hotlink.p", "");
  if (form.empty()) form = "record.htm";
  std::string link = base + "?qx.nextform=" + UrlEncode(form) +
                     "&qx.record.source.p=_HOTLINK&qx.url.p=" + UrlEncode(url.GetQXUrl());
  return Emit(helper, www_TextConverter::HtmlEscape(link));
}

// The cost of the current record's abstract on its database server, as
// units and hundredths; "0.00" for a database the server does not charge.
const prString& AbstractCost(const char*, www_MacroHelper* helper) {
  core_Record* r = Self(helper)->CurrentRecord();
  if (!r || !r->GetDatabase()) return Emit(helper, "");
  DatabaseCostRequest costs(dynamic_cast<www_LoginTarget*>(helper->Session()->ServerLink()));
  costs.SetDatabase(r->GetDatabase());
  unsigned cents = costs.GetCostPerAbstract();
  char text[32];
  // The cost is a whole number of hundredths, and %02u keeps the leading zero: 125 prints as
  // "1.25" and 7 as "0.07".
  std::snprintf(text, sizeof text, "%u.%02u", cents / 100, cents % 100);
  return Emit(helper, text);
}

const prString& FieldLabel(const char* callText, www_MacroHelper* helper) {
  www_RecordHelper* self = Self(helper);
  www_Session* s = helper->Session();
  // With labels switched off the trailer is left out as well, so no lone colon stays on the page.
  if (Upper(s->GetItem("qx.record.labels.p", "SHORT")) == "NONE") return Emit(helper, "");
  Attributes a(helper->ParseAttributes(callText));
  const std::string name = a->GetString("FIELD", "");
  const std::string trailer = a->GetString("TRAILER", ":");
  core_Database* db = nullptr;
  if (core_Record* r = self->CurrentRecord()) db = r->GetDatabase();
  // Without a current record, or when it has no database, the name is looked up in the session's
  // database set. A name that SetField does not accept is printed as given.
  if (!db) db = s->GetDatabaseSet();
  core_Field f(db, nullptr);
  std::string label;
  if (f.SetField(name.c_str()))
    label = self->Label(f.GetShortName(), f.GetLongName());
  else
    label = name;
  return Emit(helper, www_TextConverter::HtmlEscape(label + trailer));
}

const prString& DosNewline(const char*, www_MacroHelper* helper) { return Emit(helper, "\r\n"); }

// ---- text layout helpers ----

const prString& AddSpaces(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  const std::string value = helper->Session()->GetNamedItem(a->GetString("MACRO", ""), "");
  // One separator is chosen for the whole value and a comma wins over a bar: "a,,b|c" becomes "a,
  // b|c", and "x|y" becomes "x, y". A value with neither is returned unchanged.
  char sep = value.find(',') != std::string::npos   ? ','
             : value.find('|') != std::string::npos ? '|'
                                                    : '\0';
  if (!sep) return Emit(helper, value);
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // After a trailing separator start equals the size, which substr allows; the empty item is then
  // skipped like other empty ones.
  while (start <= value.size()) {
    std::size_t end = value.find(sep, start);
    std::string item =
        value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty()) {
      if (!first) out += ", ";
      out += item;
      first = false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Emit(helper, out);
}

const prString& WrapLine(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string value = helper->Session()->GetNamedItem(a->GetString("MACRO", ""), "");
  long length = a->GetLong("LENGTH", 50);
  const std::string delim = a->GetString("DELIM", "-");
  // Both tests protect the code below: a zero LENGTH would divide by zero, and delim[0] needs a
  // character.
  if (length <= 0 || delim.empty()) return Emit(helper, value);
  const std::size_t len = static_cast<std::size_t>(length);
  if (value.size() > len && value.find(delim) != std::string::npos) {
    // Works from the end to the front, so an inserted blank never shifts a position still to be
    // handled. For "abc-def-ghi" and LENGTH 5, k is 10 and then 5, giving "abc- def- ghi". The
    // size - 1 avoids a step at the very end when the length is an exact multiple.
    std::size_t k = ((value.size() - 1) / len) * len;
    for (; k >= len; k -= len) {
      std::size_t at = value.rfind(delim[0], k);
      if (at != std::string::npos && at > 0) value.insert(at + 1, " ");
    }
  }
  return Emit(helper, value);
}

// The null row marks the end and has to stay last, because RecordMacroTable hands out the pointer
// without a count.
const MacroTableRow kTable[] = {
    {"QX.RECORD.NUMBER.P", RecordNumber},
    {"QX.RECORD.HOWMANY.P", RecordHowMany},
    {"QX.RECORD.COUNTS", RecordCounts},
    {"QX.RECORD.TEXT", RecordText},
    {"QX.RECORD.TOC", QxRecordToc},
    {"QX.RECORD.RAW.TOC", QxRecordRawToc},
    {"QX.RECORD.RAW.TOC.URL.PART", QxRecordRawTocUrlPart},
    {"QX.RECORD.FIELDTEXT", RecordFieldText},
    {"QX.RECORD.INITIALIZE", RecordInitialize},
    {"QX.URL.P", QxUrlP},
    {"QX.CURRENTRECORD.FIELD", CurrentField},
    {"QX.RVALUE", CurrentField},
    {"QX.CURRENTRECORD.DBID", CurrentDbId},
    {"QX.CURRENTRECORD.SETID", CurrentSetId},
    {"QX.CURRENTRECORD.DBNAME", CurrentDbName},
    {"QX.CURRENTRECORD.TEXT", CurrentText},
    {"QX.CURRENTRECORD.PLAINTEXT", CurrentPlainText},
    {"QX.CURRENTRECORD.URL", CurrentUrl},
    {"QX.CURRENTRECORD.SHORT.SO", CurrentShortSo},
    {"QX.CURRENTRECORD.ABSOLUTE.URL", QxCurrentRecordAbsoluteUrl},
    {"QX.CURRENTRECORD.ABSTRACT.COST", AbstractCost},
    {"QX.MAKEQXURL", MakeQxUrl},
    {"QX.CURRENTRECORD.STABLE.URL", StableUrl},
    {"QX.ADDSPACES", AddSpaces},
    {"QX.WRAPLINE", WrapLine},
    {"QX.BetweenTOC", QxBetweenToc},
    {"QX.Record.Toc.Link", QxRecordTocLink},
    {"QX.Record.Toc.Next", QxRecordTocNext},
    {"QX.Record.Toc.Prev", QxRecordTocPrev},
    {"QX.RECORD.HASTOC", QxRecordHasToc},
    {"QX.RecordFieldLabel", FieldLabel},
    {"QX.DOSNEWLINE", DosNewline},
    {"QX.GET.FULL.TEXT.LINK", QxGetFullTextLink},
    {"QX.PROVIDERS.FOREACH", QxProvidersForEach},
    {"QX.PROVIDER.GETCHECKFIELDS", QxProviderGetCheckFields},
    {"QX.PROVIDER.GETSENDFIELDS", QxProviderGetSendFields},
    {"QX.PROVIDER.GETPROTOCOL", QxProviderGetProtocol},
    {"QX.PROVIDER.GETDESTINATION", QxProviderGetDestination},
    {"QX.PROVIDER.GETFORMATTEMPLATE", QxProviderGetFormatTemplate},
    {"QX.PROVIDER.GETCONFIGVALUE", QxProviderGetConfigValue},
    {"QX.DELIVERY.METHODS.FOREACH", QxDeliveryMethodsForEach},
    {"QX.DELIVERY.METHODS.GETCOUNT", QxDeliveryMethodsGetCount},
    {"QX.DELIVERY.METHODS.GETREQUIREDFIELDS", QxDeliveryMethodsGetRequiredFields},
    {"QX.DELIVERY.METHODS.BLANKFIELDS", QxDeliveryMethodsBlankFields},
    {nullptr, nullptr},
};

}  // namespace

// The one function here visible to other files. The table is a static constant, so the pointer
// stays valid and must not be freed.
const MacroTableRow* RecordMacroTable() { return kTable; }
