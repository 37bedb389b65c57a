// www_LoginHelper.cc: "QX.QDB.LOGIN", the outcome of the login for the
// login page.
#include "user/server/www_LoginHelper.h"

#include "user/macro/www_SupportHelper.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

namespace {

// "YES" logged in; otherwise "OFFLINE" (a server does not answer), the
// error code ("PWEXPIRED" for an expired password), or "NO". The session's
// error is always cleared, so the login page is shown, not the error form.
const prString& QxQdbLogin(const char*, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  session->StoreItem("qx.error_message.explained", "");
  session->StoreItem("qx.error_message.server", "");
  prString answer;
  if (session->EnsureLogin()) {
    answer = "YES";
  } else if (www_ServerLink* link = session->ServerLink(); link && link->IsNotResponding()) {
    answer = "OFFLINE";
  } else if (link) {
    prString code = link->ErrorCode();
    prString text = link->ErrorText();
    prString address = link->GetIpAddress();
    if (text == "Your Password has Expired.") code = "PWEXPIRED";
    if (code.GetSize()) {
      session->SetError(prString(), true);
      session->SetErrorCode(prString());
      session->StoreItem("qx.error_message.explained", static_cast<const char*>(text));
      session->StoreItem("qx.error_message.server", static_cast<const char*>(address));
      answer = code;
    } else {
      answer = "NO";
    }
  } else {
    answer = "NO";
  }
  session->SetError(prString(), true);
  session->SetErrorCode(prString());
  return support::Emit(helper, answer);
}

const MacroTableRow kTable[] = {
    {"QX.QDB.LOGIN", QxQdbLogin},
    {nullptr, nullptr},
};

}  // namespace

www_LoginHelper::www_LoginHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Login Macro");
  AddEntries(kTable);
}

www_MacroHelper* NewLoginHelper(www_Session* session) { return new www_LoginHelper(session); }
