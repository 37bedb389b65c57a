// www_LoginTarget.cc: the notifications of a login target, in the words the
// login, error and expired-password pages show.
#include "user/server/www_LoginTarget.h"

#include <cstdio>
#include <string>

#include "coreapi/core_Debug.h"
#include "coreapi/core_Error.h"
#include "prim/prEnvironment.h"
#include "user/session/www_Session.h"

namespace {

// Lets the notifications pass null texts straight on: null becomes an empty string.
prString Text(const char* text) { return prString(text ? text : ""); }

// "%s" filled in a fixed pattern, without printf: the texts come from a
// server and may hold anything.
prString Fill(const char* pattern, std::initializer_list<prString> values) {
  // Only the pattern is scanned, so a "%s" inside a value is copied as it stands. "Login denied on
  // %s. %s" with "A" and "no" gives "Login denied on A. no".
  std::string out;
  auto value = values.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A placeholder without a value left disappears from the result, since the 's' is skipped in
      // either case.
      if (value != values.end()) {
        out.append(static_cast<const char*>(*value), value->GetSize());
        ++value;
      }
      ++p;
    } else {
      out += *p;
    }
  }
  return prString(out.data(), static_cast<unsigned>(out.size()));
}

}  // namespace

www_LoginTarget::~www_LoginTarget() {
  // Clears the link only while it still names this object. Another target may have taken its
  // place, and that one must stay; a link to this object would dangle.
  if (session_ && session_->ServerLink() == this) session_->SetServerLink(nullptr);
}

void www_LoginTarget::Store(const char* name, const prString& value) {
  if (session_) session_->StoreItem(name, static_cast<const char*>(value));
}

void www_LoginTarget::DebugLine(const prString& text) {
  if (CoreDebug == 0) return;
  // The text goes in as an argument, not as the format, because server texts may contain percent
  // signs.
  std::fprintf(stderr, "\n%s", static_cast<const char*>(text));
  if (prEnvironment::env) prEnvironment::env->DebugOut(65535, "%s", static_cast<const char*>(text));
}

void www_LoginTarget::AddErrorText(const prString& text) {
  // An empty text is the reset: it clears both flags, the collected text and the session's error.
  // The error code and the not-responding flag keep their values.
  if (text.GetSize() == 0) {
    login_failed_ = false;
    reported_ = false;
    error_text_ = "";
    if (session_) session_->SetError(prString(), true);
    return;
  }
  // A text already contained in the collected one is not added again, so two "Invalid User"
  // notices leave one copy. The session is still given the text each time.
  if (error_text_.Index(text) == prString::kNotFound) error_text_ += text;
  if (session_) session_->SetError(text, true);
}

// Hands the password out once: a second call returns empty until another change is accepted.
prString www_LoginTarget::TakeChangedPassword() {
  prString taken = changed_password_;
  changed_password_ = "";
  return taken;
}

void www_LoginTarget::SetErrorCode(const prString& code) {
  error_code_ = code;
  if (session_) session_->SetErrorCode(code);
}

void www_LoginTarget::NoticeShowMessage(const char* server, const char* message) {
  if (!session_) return;
  Store("qx.qdb.ShowMessage.Server.p", Text(server));
  std::string shown;
  // Each ampersand is spelled out for the page: "A&B" becomes "A and B".
  for (const char* p = message ? message : ""; *p; ++p) {
    if (*p == '&') {
      shown += " and ";
    } else {
      shown += *p;
    }
  }
  Store("qx.qdb.ShowMessage.Message.p",
        prString(shown.data(), static_cast<unsigned>(shown.size())));
  if (CoreDebug != 0) {
    std::fprintf(stderr, "\nMessage from server %s: %s", server ? server : "",
                 message ? message : "");
  }
}

// True means an error is pending and the state stays as it is. Otherwise the old error state is
// wiped, including the not-responding flag, which AddErrorText leaves alone.
bool www_LoginTarget::NoticeCheckError() {
  if (core_ErrorPending() != 0) return true;
  AddErrorText(prString());
  not_responding_ = false;
  return false;
}

bool www_LoginTarget::NoticeInvalidUser() {
  login_failed_ = true;
  AddErrorText(prString("Invalid User.  Please try again."));
  core_ErrorReset();
  return true;
}

bool www_LoginTarget::NoticePasswordExpired(const char* server) {
  // Both fields are emptied on every way out, so without a session they are empty here and the
  // password counts as expired.
  if (session_) {
    new_password_ = session_->GetItem("qx.password.new", "");
    confirm_password_ = session_->GetItem("qx.password.confirm", "");
  }
  // "abc" with "abc" is accepted; "abc" with "abd", or two empty entries, falls through to the
  // expired state.
  if (new_password_.GetSize() && new_password_ == confirm_password_) {
    password_change_pending_ = false;
    expired_server_ = "";
    SetLoginPassword(new_password_);
    // Kept apart from the entry fields, which are cleared next, so that TakeChangedPassword can
    // still deliver it.
    changed_password_ = new_password_;
    new_password_ = "";
    confirm_password_ = "";
    return false;
  }
  new_password_ = "";
  confirm_password_ = "";
  login_failed_ = true;
  // QxQdbLogin compares the whole error text with this sentence to answer "PWEXPIRED", so the
  // wording must change in both places together.
  AddErrorText(prString("Your Password has Expired."));
  core_ErrorReset();
  password_change_pending_ = true;
  expired_server_ = Text(server);
  Store("qx.qdb.Expired.Server.p", expired_server_);
  return true;
}

bool www_LoginTarget::NoticeMaxLoginsExceeded(const char* server) {
  login_failed_ = true;
  AddErrorText(
      Fill("The maximum number of logins for this User has been exceeded for %s. Please click on "
           "the DATABASES button to return to the database selection screen.",
           {Text(server)}));
  Store("qx.login.error.p", Fill("QDB Error: Max Users reached for account on %s", {Text(server)}));
  core_ErrorReset();
  return true;
}

void www_LoginTarget::NoticeReportError(const char* server, const char* operation,
                                        const char* database, bool show, unsigned number,
                                        const char* text1, const char* text2) {
  Store("qx.error_message", prString());
  Store("qx.error_message.explained", prString());
  Store("qx.error_message.server", prString());
  // Once an error has set the flag, later reports are dropped until ClearRefreshFlags or an empty
  // AddErrorText clears it.
  if (reported_) {
    core_ErrorReset();
    return;
  }
  prString srv = Text(server), op = Text(operation), db = Text(database);
  prString t1 = Text(text1), t2 = Text(text2);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", number);
  if (number == 10) {
    SetErrorCode(prString("RESOURCES"));
    AddErrorText(Fill("Server %s is out of resources, please try again", {srv}));
    reported_ = true;
  } else if (number == 14 || number == 18) {
    // With show off, the code and text stay unchanged, yet the error counts as reported and
    // silences those that follow.
    if (show) {
      SetErrorCode(prString("EXPIRED"));
      AddErrorText(db.GetSize() ? Fill("Server %s Database %s %s %s", {srv, db, t1, t2})
                                : Fill("Server %s %s %s", {srv, t1, t2}));
    }
    reported_ = true;
  } else if (number == 20) {
    // This case leaves the reported flag unset, so a following report is still handled. A named
    // database selects the user-limit text, an empty one the denied text.
    if (show) {
      SetErrorCode(prString("DENIED"));
      AddErrorText(
          db.GetSize()
              ? Fill("The maximum number of users has temporarily been reached for %s. ", {db})
              : Fill("Login denied on %s. %s", {srv, t2}));
    }
  } else {
    // Any other number lands here: number 7 from server "A" during "open" with texts "x" and "y"
    // gives "Internal Error: A open 7 x y".
    SetErrorCode(prString("INTERNAL"));
    AddErrorText(Fill("Internal Error: %s %s %s %s %s", {srv, op, prString(digits), t1, t2}));
    reported_ = true;
  }
  DebugLine(Fill("QDB Error: %s %s %s %s %s", {srv, op, prString(digits), t1, t2}));
  // Stored after the cases above have updated the members. The text is the whole collected one, so
  // it can include earlier notices.
  Store("qx.error_message", error_code_);
  Store("qx.error_message.explained", error_text_);
  Store("qx.error_message.server", ip_address_);
  core_ErrorReset();
}

void www_LoginTarget::NoticeProtocolError(const char* textA, unsigned long number,
                                          const char* textB) {
  // Set so that a NoticeReportError following this one adds nothing.
  reported_ = true;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lu", number);
  prString text = prString("Protocol error: ") + Text(textA) + " " + digits + " " + Text(textB);
  AddErrorText(text);
  DebugLine(text);
  core_ErrorReset();
}

bool www_LoginTarget::NoticeNotResponding(const char* textA, const char* textB) {
  // QxQdbLogin tests this flag before the error code, so the login page answers "OFFLINE" whatever
  // code is stored.
  not_responding_ = true;
  prString text = prString("Server: ") + Text(textA) + " " + Text(textB) + " is not responding.";
  AddErrorText(text);
  DebugLine(text);
  core_ErrorReset();
  return true;
}
