// www_FieldIndexHelper.h: the macro group "Field Specific Index Macros": a
// window on the index of a field (or field list) of the open databases that
// pages forward and backward, the search made from the terms chosen in it,
// the index words of a field copied into a variable, and an index laid out
// as a nested list with a link to every record of each term.
//
// The window's position lives in persistent variables ("QX.FSI.TOPTERM.P",
// "QX.FSI.BOTTOMTERM.P"), so nothing is held across requests. Index words
// are data: every word written into a page is HTML-escaped.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_FieldIndexHelper : public www_MacroHelper {
 public:
  explicit www_FieldIndexHelper(www_Session* session);

  // The paging step: with "ACTION" = "FSI.NEXT" the top term becomes the
  // word after the bottom term of the window last shown, with
  // "FSI.PREVIOUS" the word a window's size before the top term; any other
  // action beginning with "FSI" puts the typed term on top. It runs when a
  // template is opened with arguments, before the next macro of the group.
  void Init() override;
  // Nothing is held across requests.
  void ResetForRequest() override;

  // The window size: "QX.FSI.HOWMANY.P" (20), 0 or less counting as 1,
  // never more than the setting "www.index.window_max" (100).
  long WindowSize();
  // The field list of the window: "QX.FSI.FIELDS.P", URL-decoded.
  prString WindowFields();
};

// Registry factory: helper 10 of the fixed search order.
www_MacroHelper* NewFieldIndexHelper(www_Session* session);

// The group's macros (www_FieldIndexMacros.cc, www_FieldIndexToc.cc).
const prString& QxFsiList(const char* callText, www_MacroHelper* helper);
const prString& QxFsiToSearch(const char* callText, www_MacroHelper* helper);
const prString& QxFsiToc(const char* callText, www_MacroHelper* helper);
const prString& QxFsiCopyToVariable(const char* callText, www_MacroHelper* helper);
