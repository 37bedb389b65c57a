// www_Session.cc: the session's store, errors, warnings and macro helpers.
// The state files, the form choice and the mail of the session live in
// www_SessionState.cc, www_SessionForms.cc and www_SessionMail.cc.
#include "user/session/www_Session.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "coreapi/core_Error.h"
#include "user/macro/www_MacroHelper.h"
#include "weblib/RequestVariables.h"

namespace {

// "default.<name>" items stand in for <name> at every lookup with default
// lookups on, so they are as protected as <name> itself.
bool RefusedFromRequest(const char* name) {
  if (weblib::IsProtectedName(name)) return true;
  if (strncasecmp(name, "default.", 8) == 0) return weblib::IsProtectedName(name + 8);
  return false;
}

// Copies the pairs of `from` into `to`, leaving out every name a browser may
// never set.
void CopyAllowed(www_Variables& from, www_Variables& to, bool overwrite) {
  for (const core_ConfigItem* item = from.FirstItem(); item; item = from.NextItem()) {
    if (RefusedFromRequest(item->GetName())) continue;
    if (!overwrite && to.GetItem(item->GetName()) != nullptr) continue;
    to.StoreItem(item->GetName(), item->GetValue());
  }
}

}  // namespace

www_Session::www_Session() = default;

www_Session::~www_Session() {
  ForgetWrittenStateFiles();
  for (www_MacroHelper* helper : helpers_) delete helper;
}

prString www_Session::Text(const char* name, const char* dflt) const {
  return prString(GetItem(name, dflt));
}

prString www_Session::Setting(const char* name, const char* dflt) const {
  if (const char* v = GetItem(name)) return prString(v);
  if (settings_) return prString(settings_->GetItem(name, dflt));
  return prString(dflt);
}

long www_Session::Setting(const char* name, long dflt) const {
  if (GetItem(name)) return GetItem(name, dflt);
  if (settings_) return settings_->GetItem(name, dflt);
  return dflt;
}

void www_Session::SetStateIdentity(const prString& wwwid, std::uint64_t ownNumber) {
  wwwid_ = wwwid.GetSize() ? wwwid : prString("0");
  own_number_ = ownNumber;
}

void www_Session::LoadRequest(const char* text) {
  if (!text) return;
  www_Variables request;
  request.ParseQuery(text, true);
  CopyAllowed(request, *this, true);
  StoreItem("QX.REQUEST_TEXT", static_cast<const char*>(request_text_));
}

void www_Session::MergeQueryString() {
  const char* query = GetItem("QUERY_STRING");
  if (!query || !*query) return;
  www_Variables scratch;
  scratch.ParseQuery(query, false);
  www_Variables decoded;
  decoded.ParseQuery(static_cast<const char*>(scratch.ToQueryString()), false);
  CopyAllowed(decoded, *this, false);
}

void www_Session::Reset() {
  SetConfig(nullptr, false);
  SetError(prString(), true);
  error_code_ = "";
  ClearHelperAnswers();
  login_wanted_ = false;
  login_checked_ = false;
  side_effects_.clear();
  shutdown_requested_ = false;
  for (www_MacroHelper* helper : helpers_) helper->ResetForRequest();
}

bool www_Session::HasError() const { return error_text_.GetSize() != 0; }

void www_Session::SetError(const prString& text, bool notify) {
  core_ErrorReset();
  error_text_ = text;
  if (notify && text.GetSize() && Setting("qx.errors.sent.to.administrator.p", 0L) != 0) {
    SendMessageToAdministrator(prString("Nimbal Error"), text);
  }
}

void www_Session::SetWarning(const prString& text) {
  warning_text_ = text;
  StoreItem("qx.warning.msg.p", static_cast<const char*>(text));
}

void www_Session::EnsureHelpers() {
  if (helpers_made_) return;
  helpers_made_ = true;
  helpers_ = ConstructHelpers(this);
}

const std::vector<www_MacroHelper*>& www_Session::Helpers() {
  EnsureHelpers();
  return helpers_;
}

const prString& www_Session::ExpandMacro(const char* callText) {
  EnsureHelpers();
  for (www_MacroHelper* helper : helpers_) {
    const prString& answer = helper->Expand(callText);
    if (helper->Matched()) {
      expand_result_ = answer;
      return expand_result_;
    }
  }
  expand_result_ = "";
  return expand_result_;
}

core_Database* www_Session::GetDatabaseSet() {
  if (database_set_) return database_set_;
  EnsureHelpers();
  for (www_MacroHelper* helper : helpers_) {
    if ((database_set_ = helper->GetDatabaseSet()) != nullptr) break;
  }
  return database_set_;
}

core_RecordArray* www_Session::GetRecordArray(const char* name) {
  // One cached answer per request, for the source it was asked for: a
  // second source name must not get the first one's records.
  if (record_array_ &&
      record_array_name_.Compare(name ? name : "", prString::kWholeText, false) == 0) {
    return record_array_;
  }
  EnsureHelpers();
  core_RecordArray* found = nullptr;
  for (www_MacroHelper* helper : helpers_) {
    if ((found = helper->GetRecordArray(name)) != nullptr) break;
  }
  if (found) {
    record_array_ = found;
    record_array_name_ = name;
  }
  return found;
}

void www_Session::ClearHelperAnswers() {
  database_set_ = nullptr;
  record_array_ = nullptr;
  record_array_name_ = "";
}

long www_Session::LoopMax() {
  long max = Setting("qx.loop.max", 10000L);
  return max > 0 ? max : 10000;
}
