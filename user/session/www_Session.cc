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

// Copies the pairs of `from` into `session`, leaving out every name a
// browser may never set.
void CopyFromBrowser(www_Variables& from, www_Session& session, bool overwrite) {
  for (const core_ConfigItem* item = from.FirstItem(); item; item = from.NextItem()) {
    if (!session.MayStore(item->GetName(), www_Session::NameSource::kBrowser)) continue;
    if (!overwrite && session.GetItem(item->GetName()) != nullptr) continue;
    session.StoreItem(item->GetName(), item->GetValue());
  }
}

}  // namespace

www_Session::www_Session() = default;

www_Session::~www_Session() { ForgetWrittenStateFiles(); }

prString www_Session::Text(const char* name, const char* dflt) const {
  return prString(GetItem(name, dflt));
}

prString www_Session::Setting(const char* name, const char* dflt) const {
  if (const char* v = GetItem(name)) return prString(v);
  if (settings_) return prString(settings_->GetItem(name, dflt));
  return prString(dflt);
}

// The first GetItem only tests presence, so a stored value wins over the configuration even when
// it reads as 0.
long www_Session::Setting(const char* name, long dflt) const {
  if (GetItem(name)) return GetItem(name, dflt);
  if (settings_) return settings_->GetItem(name, dflt);
  return dflt;
}

void www_Session::SetStateIdentity(const prString& wwwid, std::uint64_t ownNumber) {
  wwwid_ = wwwid.GetSize() ? wwwid : prString("0");
  own_number_ = ownNumber;
}

bool www_Session::MayStore(const char* name, NameSource source) const {
  if (!name || !*name) return false;
  const char* immutable = settings_ ? settings_->GetItem("immutable.attributes", "") : "";
  if (source == NameSource::kBrowser) return !weblib::IsRefusedBrowserName(name, immutable);
  return !weblib::IsRefusedDefaultName(name, immutable);
}

const char* www_Session::GetNamedItem(const char* name) const {
  if (!name || weblib::IsSecretName(name)) return nullptr;
  return GetItem(name);
}

const char* www_Session::GetNamedItem(const char* name, const char* dflt) const {
  if (!name || weblib::IsSecretName(name)) return dflt;
  return GetItem(name, dflt);
}

void www_Session::LoadRequest(const char* text) {
  if (!text) return;
  // The text is decoded into a store of its own first, so no name from it reaches the session
  // before MayStore has passed it.
  www_Variables request;
  request.ParseQuery(text, true);
  CopyFromBrowser(request, *this, true);
  StoreItem("QX.REQUEST_TEXT", static_cast<const char*>(request_text_));
}

void www_Session::MergeQueryString() {
  const char* query = GetItem("QUERY_STRING");
  if (!query || !*query) return;
  // The query is parsed, written out again by ToQueryString and parsed once more before the copy.
  // That copy keeps values already stored, so a request loaded earlier wins over the query string.
  www_Variables scratch;
  scratch.ParseQuery(query, false);
  www_Variables decoded;
  decoded.ParseQuery(static_cast<const char*>(scratch.ToQueryString()), false);
  CopyFromBrowser(decoded, *this, false);
}

void www_Session::Reset() {
  SetConfig(nullptr, false);
  // Nothing is mailed although notify is true, because SetError mails only non-empty texts.
  SetError(prString(), true);
  error_code_ = "";
  ClearHelperAnswers();
  answer_head_.Clear();
  login_wanted_ = false;
  login_checked_ = false;
  side_effects_.clear();
  shutdown_requested_ = false;
  // Runs last, so each helper is called with the fields above already cleared. The helpers
  // themselves stay, as helpers_made_ is still true.
  for (const auto& helper : helpers_) helper->ResetForRequest();
}

bool www_Session::HasError() const { return error_text_.GetSize() != 0; }

// The error is stored before the mail is tried, so it is already pending while the mail is sent.
// The core error state is reset even when the text is empty.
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
  // Set before the call, so a constructor that asks for the helpers does not start a second
  // construction; it finds the list still empty.
  helpers_made_ = true;
  helpers_ = ConstructHelpers(this);
}

const std::vector<std::unique_ptr<www_MacroHelper>>& www_Session::Helpers() {
  EnsureHelpers();
  return helpers_;
}

// Matched() has to be read after Expand(), as it tells an empty answer from no match. The result
// is a member that the next call overwrites, so a caller that expands again must copy it first.
const prString& www_Session::ExpandMacro(const char* callText) {
  EnsureHelpers();
  for (const auto& helper : helpers_) {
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
  for (const auto& helper : helpers_) {
    // A null answer is not kept: the next call asks the helpers again.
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
  // A local result keeps a failed lookup from disturbing the cache: with "A" cached, asking for
  // "B" without success returns null, and "A" is still answered from memory.
  core_RecordArray* found = nullptr;
  for (const auto& helper : helpers_) {
    if ((found = helper->GetRecordArray(name)) != nullptr) break;
  }
  if (found) {
    record_array_ = found;
    record_array_name_ = name;
  }
  return found;
}

// Forgets the pointers without deleting what they point to.
void www_Session::ClearHelperAnswers() {
  database_set_ = nullptr;
  record_array_ = nullptr;
  record_array_name_ = "";
}

long www_Session::LoopMax() {
  long max = Setting("qx.loop.max", 10000L);
  // A setting of 0 or -5 gives 10000, so the limit is always positive.
  return max > 0 ? max : 10000;
}
