// www_SessionForms.cc: which form a request shows, the page built from it
// (with the logout, error and login forms), command requests, and the gate
// every macro passes before it uses the database server.
#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Request.h"
#include "user/macro/www_Template.h"
#include "user/macro/www_UntrustedMacroScope.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Progress.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

namespace {

bool EqualsNoCase(const prString& text, const char* word) {
  return strcasecmp(static_cast<const char*>(text), word) == 0;
}

// The items of a comma list, leading white space removed, empty items
// skipped. Commas inside quotes belong to the item (macro attributes).
std::vector<std::string> CommandItems(const char* list) {
  std::vector<std::string> items;
  std::string item;
  char quote = 0;
  auto flush = [&] {
    size_t start = item.find_first_not_of(" \t\r\n");
    if (start != std::string::npos) items.push_back(item.substr(start));
    item.clear();
  };
  for (const char* p = list; *p; ++p) {
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == ',') {
      flush();
      continue;
    }
    item += *p;
  }
  flush();
  return items;
}

}  // namespace

bool www_Session::ChooseForm() {
  if (EqualsNoCase(Text("url"), "cmd")) return false;
  SetTryDefault(false);
  next_form_ = Text("QX.NEXTFORM");
  SetTryDefault(true);
  if (next_form_.GetSize() == 0) {
    next_form_ = Text("QX.THISFORM");
    if (next_form_.GetSize() == 0) next_form_ = Text("QX.NEXTFORM");
    StoreItem("QX.NEXTFORM", static_cast<const char*>(next_form_));
  }
  if (EqualsNoCase(next_form_, "NONE")) return false;
  if (next_form_.GetSize()) {
    if (const char* named = GetNamedItem(next_form_)) {
      next_form_ = named;
      StoreItem("QX.NEXTFORM", named);
    }
  }
  if (next_form_.Index(prString("..")) != prString::kNotFound) next_form_ = "secviol.htm";
  return true;
}

void www_Session::BuildFrom(const prString& form) {
  www_Template page(this, form);
  page_ = page.Process(false);
}

// The broken-connection mail: to the receivers of "qx.qdb.emergency.mailto"
// (none: no mail), the connection's error text, and the server switched to.
void www_Session::MailBrokenConnection(const prString& switchingTo) {
  prString mailto = Text("qx.qdb.emergency.mailto");
  if (mailto.GetSize() == 0) return;
  prString text = prString("Nimbal experienced a broken connection:\n") + link_->ErrorText();
  if (switchingTo.GetSize()) text += prString("\nNimbal is switching to server: ") + switchingTo;
  SendMail(mailto, prString("QDB Connection Broken"), text);
}

bool www_Session::TakeFailOver() {
  backup_server_ = Text("qx.qdb.backup.serveraddress");
  if (backup_switched_ || backup_server_.GetSize() == 0 || !link_ || !link_->IsNotResponding())
    return false;
  MailBrokenConnection(backup_server_);
  backup_switched_ = true;
  return true;
}

const prString& www_Session::BuildPage() {
  ClearHelperAnswers();
  page_ = "";
  prString dbid = Text("qx.dbid.p");
  StoreItem("qx.prevform", GetItem("qx.thisform", ""));
  if (link_) {
    link_->AddErrorText(prString());
    link_->SetErrorCode(prString());
  }
  error_text_ = "";
  error_code_ = "";

  if (Text("qx.logout.p") == "YES") {
    StoreItem("qx.username", "");
    StoreItem("qx.password", "");
    StoreItem("qx.logout.p", "");
    BuildFrom(Text("qx.form.login", "login.htm"));
    return page_;
  }
  BuildFrom(next_form_);
  // A server that stopped answering during the page is left for the backup
  // once, whether or not a macro kept the error: the macros that met it
  // showed nothing, and the page is built again over the backup. Without a
  // backup to go to, the administrator hears of it once per process (the
  // process ends after the page).
  if (TakeFailOver()) return BuildPage();
  if (link_ && link_->IsNotResponding() && !broken_mail_sent_) {
    broken_mail_sent_ = true;
    MailBrokenConnection(prString());
  }
  if (!HasError()) return page_;

  prString errorForm = Text("qx.form.error.p");
  StoreItem("QX.ERROR_MESSAGE", static_cast<const char*>(error_text_));
  if (link_ && link_->LoginFailed()) login_wanted_ = true;
  if (link_ && *link_->LoginUser()) {
    if (!link_->Reported()) {
      if (!login_wanted_) {
        errorForm = Text("qx.form.error.p", "error.htm");
      } else if (errorForm.GetSize() == 0) {
        errorForm = Text("qx.form.login", "login.htm");
      }
    }
    if (link_->ErrorText().GetSize()) {
      if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
      SetError(link_->ErrorText(), true);
    }
  } else {
    StoreItem("QX.ERROR_MESSAGE", "");
  }
  if (errorForm.GetSize() == 0) errorForm = Text("qx.form.error.p", "error.htm");
  www_RecordProgress(www_ProgressKind::ErrorForm, "Fetch the error form. Error=%s",
                     static_cast<const char*>(error_text_));
  StoreItem("qx.error.display.p", static_cast<const char*>(error_text_));
  StoreItem("qx.dbid.p", static_cast<const char*>(dbid));
  error_text_ = "";
  if (link_) link_->AddErrorText(prString());
  BuildFrom(errorForm);
  return page_;
}

const prString& www_Session::RunCommands() {
  ClearHelperAnswers();
  page_ = "";
  answer_head_.Clear();
  if (link_) link_->AddErrorText(prString());
  error_text_ = "";
  prString args = Text("URL.ARGS");
  if (args.GetSize() == 0) {
    page_ = "Content-type: text/plain\n\nnothing to do";
    return page_;
  }
  prString out;
  {
    // The calls come from the browser: macros must not store protected
    // names, and those with side effects refuse.
    www_UntrustedMacroScope untrusted;
    for (const std::string& item : CommandItems(args)) {
      out += ExpandMacro(item.c_str());
      if (HasError()) {
        ExpiredPasswordForm();
        page_ = prString("Content-type: text/plain\n\n") + error_text_;
        return page_;
      }
    }
  }
  // The head first, made only by SetAnswerHeader(): however the macros'
  // text begins, it is body.
  std::string head = answer_head_.Text();
  page_ = prString(head.data(), static_cast<unsigned>(head.size()));
  page_ += out;
  return page_;
}

bool www_Session::SetAnswerStatus(const char* status) {
  if (status && answer_head_.SetStatus(status)) return true;
  SetWarning("The status line was not sent: it is not allowed.");
  return false;
}

bool www_Session::SetAnswerHeader(const char* name, const prString& value) {
  std::string_view text(value, value.GetSize());
  if (name && answer_head_.Set(name, text)) return true;
  SetWarning(prString("The header line ") + (name ? name : "") +
             " was not sent: its value is not allowed.");
  return false;
}

namespace {

// The server addresses of a comma list, in order; an empty piece ends it.
std::vector<std::string> ServerAddresses(const prString& list) {
  std::vector<std::string> out;
  std::string_view rest(list, list.GetSize());
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    if (piece.empty()) break;
    out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

bool www_Session::EnsureLogin() {
  if (HasError() && link_ && link_->ErrorText().GetSize()) return false;
  www_Environment* env = www_Environment::Instance();
  core_DBList* list = env ? env->GetDatabaseList() : nullptr;
  address_accepted_ = ApplyLogin();
  if (link_) {
    prString servers = backup_switched_ ? backup_server_ : Text("qx.qdb.serveraddress");
    if (servers != server_list_) {
      link_->DisconnectLogin();
      link_->HandServerList(ServerAddresses(servers));
      server_list_ = servers;
      login_checked_ = false;
    }
  }
  // One check per request: the login holds (it is made once per connection)
  // and the list was read at the first check, unless a call since then
  // found the server gone.
  if (login_checked_ && (!link_ || (!link_->IsNotResponding() && link_->LoginCount() > 0))) {
    core_RequestLoginComplete(0);
    return true;
  }
  // A list that could not be read (a server gone since the last page) is
  // no login: it is tried once more, and fails the check when that fails.
  bool listed = list ? list->Refresh() : true;
  if (link_) {
    // A login refused in this refresh stays refused: asking again would
    // cost the server a second password check and count twice against the
    // user's failures.
    if ((!listed || link_->LoginCount() == 0 || link_->DatabaseCount() == 0) &&
        !link_->LoginFailed()) {
      link_->ResetLogin();
      link_->DisconnectLogin();
      link_->HandServerList({});
      link_->LoginAgain();
    }
    if (link_->LoginCount() == 0 || link_->DatabaseCount() == 0) {
      if (*link_->LoginUser() == 0) {
        link_->AddErrorText(prString("No Username Supplied"));
        return false;
      }
      if (link_->ErrorText().GetSize() == 0) {
        link_->AddErrorText(prString("Invalid User.  Please try again."));
        login_wanted_ = true;
      }
      link_->DisconnectLogin();
      return false;
    }
    link_->AddErrorText(prString());
    // A password changed at this login is the one later logins use.
    prString changed = link_->TakeChangedPassword();
    if (changed.GetSize()) StoreItem("QX.PASSWORD", static_cast<const char*>(changed));
    // Logged in again: on another of several servers, or on the backup
    // after the fail-over, which is the one server this process keeps.
    if (link_->ServerCount() > 1 || backup_switched_) link_->SetNotResponding(false);
  }
  login_checked_ = true;
  core_RequestLoginComplete(0);
  return true;
}

bool www_Session::ApplyLogin() {
  if (!link_) return false;
  prString address = Text("REMOTE_ADDR");
  www_Environment* env = www_Environment::Instance();
  core_DBList* list = env ? env->GetDatabaseList() : nullptr;
  if (link_->GetIpAddress() != address) {
    if (Text("qx.qdb.noaddresschecking", "0") == "0") {
      if (link_->GetIpAddress().GetSize() && list) {
        list->Disconnect();
        login_checked_ = false;
      }
      link_->SetIpAddress(address);
    }
  } else {
    prString user = Text("QX.USERNAME");
    if (*link_->LoginUser() && user != link_->LoginUser() && list) {
      list->Disconnect();
      login_checked_ = false;
    }
  }
  link_->SetLoginUser(Text("QX.USERNAME"));
  link_->SetLoginPassword(Text("QX.PASSWORD"));
  return true;
}

prString www_Session::ExpiredPasswordForm() {
  if (!link_) return prString();
  if (*link_->LoginUser() == 0) {
    SetError(prString("No Username Supplied"), true);
    return prString();
  }
  if (link_->ErrorText().GetSize() && link_->LoginFailed()) {
    SetError(link_->ErrorText(), true);
    if (link_->PasswordChangePending()) {
      link_->DisconnectLogin();
      return Text("qx.form.password.p", "exppw.htm");
    }
  }
  return prString();
}

const prString* www_Session::SideEffectMade(const char* callText) const {
  auto it = side_effects_.find(callText ? callText : "");
  return it == side_effects_.end() ? nullptr : &it->second;
}

void www_Session::NoteSideEffect(const char* callText, const prString& output) {
  side_effects_[callText ? callText : ""] = output;
}
