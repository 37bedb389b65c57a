// www_SessionForms.cc: which form a request shows, the page built from it
// (with the logout, error and login forms), command requests, and the gate
// every macro passes before it uses the database server.
#include <strings.h>

#include <string>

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

const prString& www_Session::BuildPage() {
  ClearHelperAnswers();
  page_ = "";
  prString dbid = Text("qx.dbid.p");
  StoreItem("qx.prevform", GetItem("qx.thisform", ""));
  if (link_) {
    link_->ClearMessage();
    link_->ClearError();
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
  if (!HasError()) return page_;

  prString errorForm = Text("qx.form.error.p");
  StoreItem("QX.ERROR_MESSAGE", static_cast<const char*>(error_text_));
  if (link_ && link_->LoginFailed()) login_wanted_ = true;
  if (link_ && link_->UserName().GetSize()) {
    if (!link_->ServerError()) {
      if (!login_wanted_) {
        errorForm = Text("qx.form.error.p", "error.htm");
      } else if (errorForm.GetSize() == 0) {
        errorForm = Text("qx.form.login", "login.htm");
      }
    }
    if (link_->Message().GetSize()) {
      backup_server_ = Text("qx.qdb.backup.serveraddress");
      prString mailto = Text("qx.qdb.emergency.mailto");
      prString notice = prString("Nimbal experienced a broken connection:\n") + link_->Message();
      if (!backup_switched_ && backup_server_.GetSize() && link_->Died()) {
        if (mailto.GetSize()) {
          SendMail(mailto, prString("QDB Connection Broken"),
                   notice + "\nNimbal is switching to server: " + backup_server_);
        }
        backup_switched_ = true;
        return BuildPage();
      }
      if (link_->Died() && mailto.GetSize()) {
        SendMail(mailto, prString("QDB Connection Broken"), notice);
      }
      link_->RemoveUnusedDatabases();
      SetError(link_->Message(), true);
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
  if (link_) link_->ClearMessage();
  BuildFrom(errorForm);
  return page_;
}

const prString& www_Session::RunCommands() {
  ClearHelperAnswers();
  page_ = "";
  answer_head_.Clear();
  if (link_) link_->ClearMessage();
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

bool www_Session::SetAnswerHeader(const char* name, const prString& value) {
  std::string_view text(value, value.GetSize());
  if (name && answer_head_.Set(name, text)) return true;
  SetWarning(prString("The header line ") + (name ? name : "") +
             " was not sent: its value is not allowed.");
  return false;
}

bool www_Session::ConnectToServer() {
  if (HasError() && link_ && link_->Message().GetSize()) return false;
  if (www_Environment* env = www_Environment::Instance()) env->GetDatabaseList();
  address_accepted_ = ApplyLogin();
  if (!link_) return true;

  prString list = backup_switched_ ? backup_server_ : Text("qx.qdb.serveraddress");
  if (list != server_list_) {
    link_->Logout();
    link_->PokeServerList(list);
    server_list_ = list;
  }
  if (link_->DatabaseListNeedsServer()) {
    if (link_->GetLoginCount() == 0 || !link_->IsConnected()) {
      link_->Reset();
      link_->PokeServerList(prString());
      link_->ForceRefresh();
    }
    if (link_->GetLoginCount() == 0 || !link_->IsConnected()) {
      if (Text("QX.USERNAME").GetSize() == 0) {
        link_->SetMessage(prString("No Username Supplied"));
        return false;
      }
      if (link_->Message().GetSize() == 0) {
        link_->SetMessage(prString("Invalid User.  Please try again."));
        login_wanted_ = true;
      }
      link_->Logout();
      return false;
    }
    link_->ClearMessage();
    if (link_->ServerCount() > 1) link_->ClearDied();
  }
  return true;
}

bool www_Session::ApplyLogin() {
  if (!link_) return false;
  prString address = Text("REMOTE_ADDR");
  if (link_->IpAddress() != address) {
    if (Text("qx.qdb.noaddresschecking", "0") == "0") {
      if (link_->IpAddress().GetSize()) link_->DisconnectDatabases();
      link_->SetIpAddress(address);
    }
  } else {
    prString user = Text("QX.USERNAME");
    if (link_->UserName().GetSize() && link_->UserName() != user) link_->DisconnectDatabases();
  }
  link_->SetUserName(Text("QX.USERNAME"));
  link_->SetPassword(Text("QX.PASSWORD"));
  return true;
}

prString www_Session::ExpiredPasswordForm() {
  if (!link_) return prString();
  if (link_->UserName().GetSize() == 0) {
    SetError(prString("No Username Supplied"), true);
    return prString();
  }
  if (link_->Message().GetSize() && link_->LoginFailed()) {
    SetError(link_->Message(), true);
    if (link_->PasswordExpired()) {
      link_->Logout();
      return Text("qx.form.password.p", "exppw.htm");
    }
  }
  return prString();
}
