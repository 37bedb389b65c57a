// www_SupportHelper.cc: the group's table and the pieces its handlers share.
#include "user/macro/www_SupportHelper.h"

#include <cctype>
#include <cstring>

#include "user/macro/www_UntrustedMacroScope.h"
#include "user/session/www_Session.h"

namespace {

// Ties the macro names of the group to their handlers and holds the small helpers those handlers
// share. NewSupportHelper makes the helper for a session, and the constructor passes the table to
// AddEntries. Rows marked kSideEffects act beyond the page: they run a program, save a file or end
// the process. The null row stands last, so new rows go above it.
const MacroTableRow kTable[] = {
    {"QX.ASSIGN", QxAssign},
    {"QX.VALUEPART", QxValuePart},
    {"QX.IF", QxIf},
    {"QX.EXPANSIONPART", QxExpansionPart},
    {"QX.ISINLIST", QxIsInList},
    {"QX.ISBLANK", QxIsBlank},
    {"QX.HTMLESCAPE", QxHtmlEscape},
    {"QX.QUOTE", QxQuote},
    {"QX.URLDECODE", QxUrlDecode},
    {"QX.NATIVENEWLINE", QxNativeNewline},
    {"QX.URLENCODE", QxUrlEncode},
    {"QX.EXEC", QxExec, MacroEffect::kSideEffects},
    {"QX.FOREACH", QxForEach},
    {"QX.LOOP", QxLoop},
    {"QX.GET.LISTITEM", QxGetListItem},
    {"QX.BP", QxBreakPoint},
    {"QX.GETLISTSIZE", QxGetListSize},
    {"QX.CONVERTDATE", QxConvertDate},
    {"QX.MACROLIST", QxMacroList},
    {"QX.NORMALIZE.ISSN", QxNormalizeIssn},
    {"QX.INCLUDE", QxInclude},
    {"QX.SAVE", QxSave, MacroEffect::kSideEffects},
    {"QX.ASSIGN.BATCH", QxAssignBatch},
    {"QX.EXIT.NOW", QxExitNow, MacroEffect::kSideEffects},
    {"QX.GENERATE_URL", QxGenerateUrl},
    {"QX.GET.COUNTER", QxGetCounter},
    {"QX.GETSTATE", QxGetState},
    {"QX.TRUNCATE", QxTruncate},
    {"QX.GETVALUE", QxGetValue},
    {"QX.DD.LOAD.USER.CONFIG", QxDdLoadUserConfig},  // user/delivery/
    {"QX.CHECKED", QxChecked},
    {"QX.DBLIST.CHANGED", QxDbListChanged},
    {nullptr, nullptr},
};

}  // namespace

www_SupportHelper::www_SupportHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Miscellanious Security & Support Macros");
  AddEntries(kTable);
}

www_MacroHelper* NewSupportHelper(www_Session* session) { return new www_SupportHelper(session); }

namespace support {

// A handler returns a reference, so its text has to live in the helper and not in the handler's
// locals. The next Emit on the same helper overwrites it.
const prString& Emit(www_MacroHelper* helper, const prString& text) {
  helper->Output() = text;
  return helper->Output();
}

prString Upper(const char* text) {
  prString s(text ? text : "");
  s.UpperCase();
  return s;
}

std::vector<prString> SplitList(const prString& text) {
  std::vector<prString> items;
  if (text.GetSize() == 0) return items;
  // One "|" anywhere makes commas ordinary text: "a,b|c" gives "a,b" and "c".
  char separator = std::strchr(text, '|') ? '|' : ',';
  prString list(text);
  for (prString item = list.FirstSubstring(separator); item.GetSize();
       item = list.NextSubstring(separator)) {
    // Decoding comes after the split, so an encoded separator such as %2C stays inside its item.
    prString decoded;
    www_Variables::UrlDecode(decoded, item);
    items.push_back(decoded);
  }
  return items;
}

bool MayStore(www_MacroAttributes* attributes, const char* attribute, const char* name) {
  if (!attributes->Session()) return false;
  bool fromBrowser = InUntrustedMacroScope() || attributes->IsFromVariable(attribute);
  return attributes->Session()->MayStore(
      name, fromBrowser ? www_Session::NameSource::kBrowser : www_Session::NameSource::kSite);
}

}  // namespace support
