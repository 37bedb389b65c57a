// www_FieldIndexMacros.cc: the window on a field's index, the search made
// from its chosen terms, and the index words copied into a variable.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "coreapi/core_Database.h"
#include "coreapi/core_Dictionary.h"
#include "coreapi/core_Field.h"
#include "user/index/www_FieldIndexHelper.h"
#include "user/index/www_IndexTerms.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// Turns positions in a field's index into page options, stored lists and query text. QxFsiList
// walks a dictionary from the start term, writes options or stores parallel lists, and records the
// first and last terms so that the helper's Init can page from them. QxFsiToSearch takes a list of
// such terms and builds a bracketed query, while QxFsiCopyToVariable reads an index from its first
// word into one comma-separated value. Results meant for a variable go through StoreNamed, which
// checks the name before storing.
constexpr long kDefaultCopyMax = 400;
constexpr long kCopyMaxSetting = 1000;

www_FieldIndexHelper* Self(www_MacroHelper* helper) {
  return static_cast<www_FieldIndexHelper*>(helper);
}

bool StartsWithAt(const prString& text) { return static_cast<const char*>(text)[0] == '@'; }

// Steps back while the word begins with "@", never before the first word.
core_DictionaryWord* BackOverAt(core_Dictionary& dict, core_DictionaryWord* word) {
  while (StartsWithAt(word->GetText()) && word->GetStatus() != 1) word = &dict.Prev();
  return word;
}

// Stores `value` under the name an attribute gives, when the name may be
// stored by this call.
void StoreNamed(www_MacroAttributes* a, const char* attribute, const prString& name,
                const prString& value) {
  if (name.GetSize() == 0 || !support::MayStore(a, attribute, name)) return;
  a->Session()->StoreItem(name, value);
}

// The term the window starts from: the typed term, else the top term of the
// window last shown, each with its inner blanks made "-" so that a heading
// stays one word; only the first word counts.
prString StartTerm(www_Session* session) {
  prString term = session->GetItem("QX.FSI.TERM.P", "");
  www_HyphenateTerm(term);
  if (term.GetSize() == 0) {
    term = session->GetItem("QX.FSI.TOPTERM.P", "");
    www_HyphenateTerm(term);
  }
  // Hyphenating has to come before the cut: " new york" becomes " new-york" and yields "new-york",
  // where cutting first would leave only "new".
  return www_FirstWord(term);
}

}  // namespace

const prString& QxFsiList(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  core_Database* db = session->GetDatabaseSet();
  // Without an open set the macro returns before the stores at its end, so the window keeps its
  // stored position.
  if (!db) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  prString termList = a->GetText("TERMLIST");
  prString searchList = a->GetText("SEARCHLIST");
  prString recordsList = a->GetText("RECORDSLIST");

  core_Dictionary dict(db, Self(helper)->WindowFields(), "*", StartTerm(session));
  // Status 3 keeps the word the dictionary opened on; with any other status the window starts one
  // word earlier. Words beginning with "@" are then stepped over backward as well.
  if (dict.Curr().GetStatus() != 3) dict.Prev();
  core_DictionaryWord* word = BackOverAt(dict, &dict.Curr());
  prString top = word->GetText();
  long n = Self(helper)->WindowSize();
  prString bottom;
  prString out;

  if (termList.GetSize() == 0) {
    out = "<OPTION SELECTED=\"SELECTED\">";
    out += www_EscapeHtml(std::string_view(top, top.GetSize()));
    out += "</OPTION>";
    for (long i = 1; i < n; ++i) {
      word = &dict.Next();
      bottom = word->GetText();
      if (word->GetStatus() == 2) break;
      out += "<OPTION>";
      out += www_EscapeHtml(std::string_view(bottom, bottom.GetSize()));
      out += "</OPTION>";
    }
  } else {
    // Three lists grow in step here: plain terms, URL-encoded terms and, when asked for, record
    // counts. Terms are joined by "|" and counts by ",", so "cat" with 12 records and "cow" with 3
    // give "cat|cow" and "12,3".
    prString terms = top;
    prString search = www_Variables::UrlEncoded(top, true);
    prString records;
    bool counts = recordsList.GetSize() != 0;
    // Every term of the window has its count, the top term too, so that the
    // lists stay aligned item by item.
    if (counts) records.AppendSubstring(prString(word->GetNumberOfPostings()), ',');
    for (long i = 1; i < n; ++i) {
      word = &dict.Next();
      bottom = word->GetText();
      // A word beginning with "@" ends the window without being listed. The bottom term goes back
      // to the nearest earlier word without "@", so that the next page continues from a word that
      // can be shown.
      if (StartsWithAt(bottom)) {
        word = BackOverAt(dict, word);
        bottom = word->GetText();
        break;
      }
      if (word->GetStatus() == 2) break;
      if (counts) records.AppendSubstring(prString(word->GetNumberOfPostings()), ',');
      if (terms.GetSize()) {
        terms += "|";
        // The bar is appended as it is while the words are encoded one by one, because
        // QxFsiToSearch splits the list before it decodes the items.
        search += "|";
      }
      terms += bottom;
      www_Variables::UrlEncode(search, bottom, true);
    }
    if (terms.GetSize()) {
      StoreNamed(a.get(), "TERMLIST", termList, terms);
      StoreNamed(a.get(), "SEARCHLIST", searchList, search);
      if (counts) StoreNamed(a.get(), "RECORDSLIST", recordsList, records);
    }
  }
  session->StoreItem("QX.FSI.TOPTERM.P", top);
  // Both ends are stored whichever form of output was chosen: Init starts from the bottom term for
  // "FSI.NEXT" and from the top term for "FSI.PREVIOUS".
  session->StoreItem("QX.FSI.BOTTOMTERM.P", bottom);
  return Emit(helper, out);
}

const prString& QxFsiToSearch(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString terms = a->GetText("TERMS");
  if (terms.GetSize() == 0) return Emit(helper, prString());
  prString target = a->GetText("MACRO");
  prString reset = support::Upper(a->GetString("RESET", ""));
  prString connect = a->GetText("connect_operator", "AND");
  prString comma = a->GetText("comma_operator", "OR");
  prString fields = www_Variables::UrlDecoded(a->GetString("FIELDS", ""));

  prString query;
  // Only RESET="NO" together with a target extends the stored query. With "(cat)" stored, the
  // default operators, terms "dog|cow" and FIELDS "TI", the result is "(cat) AND (dog in TI  OR
  // cow in TI )".
  if (reset == "NO" && target.GetSize()) query = helper->Session()->GetNamedItem(target, "");
  if (query.GetSize()) {
    query += " ";
    query += connect;
    query += " (";
  } else {
    query = "(";
  }
  prString suffix;
  if (fields.GetSize()) {
    suffix = " in ";
    suffix += fields;
    suffix += " ";
  }
  // One bar anywhere makes the bar the separator, and commas then belong to the terms: "a,b|c"
  // holds the two terms "a,b" and "c", while "a,b" alone is split at the comma.
  char separator = std::strchr(terms, '|') ? '|' : ',';
  bool first = true;
  for (prString item = terms.FirstSubstring(separator); first || item.GetSize();
       item = terms.NextSubstring(separator)) {
    if (!first) {
      query += " ";
      query += comma;
      query += " ";
    }
    first = false;
    www_Variables::UrlDecode(query, item);
    // The test looks at the item before decoding, so only a literal "(" at its start keeps the
    // field suffix off; an encoded one does not.
    if (suffix.GetSize() && static_cast<const char*>(item)[0] != '(') query += suffix;
  }
  query += ")";
  StoreNamed(a.get(), "MACRO", target, query);
  return Emit(helper, prString());
}

const prString& QxFsiCopyToVariable(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  core_Database* db = session->GetDatabaseSet();
  if (!db) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  prString target = a->GetText("MACRO");
  prString field = a->GetText("FSI");
  prString longNameContains = a->GetText("LONGNAMECONTAINS");
  long max = a->GetLong("MAX", kDefaultCopyMax);
  bool focusOnly = support::Upper(a->GetString("FOCUSONLY", "YES")) == "YES";
  if (target.GetSize() == 0 || field.GetSize() == 0) return Emit(helper, prString());

  unsigned long matched = 0;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Field f(db->GetMember(i));
    f.SetField(field);
    if (*f.GetShortName() == 0) continue;
    ++matched;
    // Databases that lack the field are skipped, but a single database that has it and fails
    // either filter ends the macro with nothing stored.
    if (focusOnly && !f.IsFocusItem()) return Emit(helper, prString());
    if (longNameContains.GetSize() &&
        !strcasestr(f.GetLongName(), static_cast<const char*>(longNameContains)))
      return Emit(helper, prString());
  }
  if (matched == 0) return Emit(helper, prString());

  // The first word and up to MAX + 1 more, as many as the setting allows.
  long cap = session->Setting("www.index.copy_max", kCopyMaxSetting);
  if (max > cap) max = cap;
  // The lower bound comes after the cap, so a negative setting is caught too, and it must precede
  // the unsigned conversion, where -2 would turn into a huge count. MAX 400 gives a count of 401,
  // and -1 gives 0, which leaves just the first word.
  if (max < -1) max = -1;
  std::uint32_t count = static_cast<std::uint32_t>(max + 1);
  core_Dictionary dict(db, field, "", "");
  prString list = dict.First().GetText();
  www_DropTrailingDash(list);
  while (count != 0) {
    core_DictionaryWord& word = dict.Next();
    if (word.GetStatus() == 2 || StartsWithAt(word.GetText())) break;
    --count;
    prString text = word.GetText();
    www_DropTrailingDash(text);
    list += ",";
    list += text;
  }
  StoreNamed(a.get(), "MACRO", target, list);
  return Emit(helper, prString());
}
