// www_SupportHelper.h: the group "Miscellanious Security & Support Macros":
// assignment, conditions, loops, includes, lists, counters, state, URLs and
// the text and date utilities.
#pragma once

#include <memory>

#include "prim/prString.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_MacroHelper.h"

class www_SupportHelper : public www_MacroHelper {
 public:
  explicit www_SupportHelper(www_Session* session);
};

www_MacroHelper* NewSupportHelper(www_Session* session);

// ---- shared by the handler files of the group ----
namespace support {

using Attributes = std::unique_ptr<www_MacroAttributes>;

// Copies `text` into the helper's output (last, as handlers must) and
// returns it.
const prString& Emit(www_MacroHelper* helper, const prString& text);
// Upper-cased copy.
prString Upper(const char* text);
// Splits a list text: at "|" when it holds one, else at ","; items are taken
// up to the first empty one and URL-decoded.
std::vector<prString> SplitList(const prString& text);
// False when `name` must not be stored by this call: the session's store
// guard (www_Session::MayStore) asked for a browser's name when the call
// runs in the untrusted scope or `attribute` took its value from a variable,
// else for the site's. Every macro that stores a variable whose name an
// attribute gives asks this first, the families built later included.
bool MayStore(www_MacroAttributes* attributes, const char* attribute, const char* name);

// What "QX.EXIT.NOW" does: by default the process ends at once (no reply, no
// state). Harnesses that run templates inside a longer-lived process (the
// fuzz targets) install their own; when it returns, the macro gives "".
using ExitNowAction = void (*)();
void SetExitNowAction(ExitNowAction action);

}  // namespace support

// Handlers, by family.
const prString& QxAssign(const char* callText, www_MacroHelper* helper);
const prString& QxIf(const char* callText, www_MacroHelper* helper);
const prString& QxLoop(const char* callText, www_MacroHelper* helper);
const prString& QxIsInList(const char* callText, www_MacroHelper* helper);
const prString& QxIsBlank(const char* callText, www_MacroHelper* helper);
const prString& QxChecked(const char* callText, www_MacroHelper* helper);
const prString& QxGetValue(const char* callText, www_MacroHelper* helper);
const prString& QxValuePart(const char* callText, www_MacroHelper* helper);
const prString& QxExpansionPart(const char* callText, www_MacroHelper* helper);
const prString& QxGetCounter(const char* callText, www_MacroHelper* helper);

const prString& QxForEach(const char* callText, www_MacroHelper* helper);
const prString& QxGetListItem(const char* callText, www_MacroHelper* helper);
const prString& QxGetListSize(const char* callText, www_MacroHelper* helper);
const prString& QxMacroList(const char* callText, www_MacroHelper* helper);
const prString& QxInclude(const char* callText, www_MacroHelper* helper);
const prString& QxAssignBatch(const char* callText, www_MacroHelper* helper);
const prString& QxGenerateUrl(const char* callText, www_MacroHelper* helper);
const prString& QxGetState(const char* callText, www_MacroHelper* helper);
const prString& QxSave(const char* callText, www_MacroHelper* helper);
const prString& QxExitNow(const char* callText, www_MacroHelper* helper);
const prString& QxBreakPoint(const char* callText, www_MacroHelper* helper);
const prString& QxExec(const char* callText, www_MacroHelper* helper);
const prString& QxDbListChanged(const char* callText, www_MacroHelper* helper);
// Defined by the document-delivery family (user/delivery/www_DeliveryMacros.cc).
const prString& QxDdLoadUserConfig(const char* callText, www_MacroHelper* helper);

const prString& QxHtmlEscape(const char* callText, www_MacroHelper* helper);
const prString& QxUrlDecode(const char* callText, www_MacroHelper* helper);
const prString& QxUrlEncode(const char* callText, www_MacroHelper* helper);
const prString& QxQuote(const char* callText, www_MacroHelper* helper);
const prString& QxNativeNewline(const char* callText, www_MacroHelper* helper);
const prString& QxTruncate(const char* callText, www_MacroHelper* helper);
const prString& QxNormalizeIssn(const char* callText, www_MacroHelper* helper);
const prString& QxConvertDate(const char* callText, www_MacroHelper* helper);
