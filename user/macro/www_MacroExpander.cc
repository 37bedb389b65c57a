// www_MacroExpander.cc: one call of the macro pass.
#include "user/macro/www_MacroExpander.h"

#include "user/macro/www_MacroHelper.h"
#include "user/macro/www_Template.h"
#include "user/macro/www_TemplateTrace.h"
#include "user/session/www_Session.h"

// Sends each template call to DispatchMacro with the variable fallback on, and counts its output
// against the page budget. The text stays in value_ because a reference is returned, so the next
// Expand overwrites it.
const prString& www_MacroExpander::Expand(const char* key) {
  bool found = false;
  value_ = DispatchMacro(session_, key, true, &found);
  if (!found) TraceUnmatchedCall(session_, key);
  session_->PageBudget().CountOutput(value_.GetSize());
  SetFound(found);
  return value_;
}

const prString& www_CommentStripper::Expand(const char*) {
  SetFound(true);
  return empty_;
}
