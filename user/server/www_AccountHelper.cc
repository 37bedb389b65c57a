// www_AccountHelper.cc: the account figures, the servers and their
// messages, the memory figures, and logout.
#include "user/server/www_AccountHelper.h"

#include <cstdlib>
#include <string>

#include "coreapi/core_Error.h"
#include "coreapi/core_System.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/server/www_AccountLogout.h"
#include "user/server/www_LoginTarget.h"
#include "user/server/www_ServerRequests.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"

namespace {

using support::Attributes;
using support::Emit;

// Null when the session's link is missing or is of another kind, so callers test the result before
// using it.
www_LoginTarget* Target(www_Session* session) {
  return dynamic_cast<www_LoginTarget*>(session->ServerLink());
}

// The login target without asking for a login: the server pages may show
// a server's name and message before anyone has logged in.
www_LoginTarget* TargetMade(www_Session* session) {
  // The list itself is not used. The call comes first because the session's link is read only
  // after it.
  if (www_Environment* env = www_Environment::Instance()) env->GetDatabaseList();
  return Target(session);
}

// Amounts are whole hundredths. The flag known tells an account with a charge of zero from one
// that could not be asked.
struct Figures {
  bool known = false;
  long long total = 0;
  long long limit = 0;
};

// The account of "qx.username", after a login; unknown without a user name.
Figures AccountFigures(www_Session* session) {
  Figures f;
  prString user(session->GetItem("qx.username", ""));
  // The name is tested first, so without a user name EnsureLogin is not called at all.
  if (user.GetSize() == 0 || !session->EnsureLogin()) return f;
  // Fetched only after EnsureLogin, so that it is the link as the login left it.
  www_LoginTarget* target = Target(session);
  AccountRequest request(target);
  request.SetUserName(user);
  f.total = request.GetTotalCharge();
  f.limit = request.GetChargeLimit();
  f.known = true;
  // Errors raised while asking for the figures are cleared here and on the target, so they do not
  // turn up in later output.
  core_ErrorReset();
  if (target) target->AddErrorText(prString());
  return f;
}

// Without known figures the output is empty rather than an amount of zero.
const prString& TotalCost(const char*, www_MacroHelper* helper) {
  Figures f = AccountFigures(helper->Session());
  return Emit(helper, f.known ? prString(AmountText(f.total).c_str()) : prString());
}

// The charge since a starting figure: the total less the amount in "qx.admin.initial.used.p",
// which is written in whole units.
const prString& TotalUsed(const char*, www_MacroHelper* helper) {
  Figures f = AccountFigures(helper->Session());
  if (!f.known) return Emit(helper, prString());
  double initial = std::atof(helper->Session()->GetItem("qx.admin.initial.used.p", "0"));
  // Brings the starting figure to the unit of the total. "12.50" gives 1250, and a total of 2000
  // then leaves 750 hundredths.
  long long initialHundredths = static_cast<long long>(initial * 100);
  return Emit(helper, prString(AmountText(f.total - initialHundredths).c_str()));
}

// What is left of the charge limit: 5000 less a total of 1250 leaves 3750 hundredths. The result
// is negative once the total passes the limit.
const prString& Balance(const char*, www_MacroHelper* helper) {
  Figures f = AccountFigures(helper->Session());
  if (!f.known) return Emit(helper, prString());
  // A limit of 0 stands for no limit, so it must be caught before the subtraction.
  if (f.limit == 0) return Emit(helper, prString("unlimited"));
  return Emit(helper, prString(AmountText(f.limit - f.total).c_str()));
}

const prString& ServerNameMacro(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string wanted = a->GetString("SERVERADDRESS", "");
  std::string name;
  if (www_LoginTarget* target = TargetMade(helper->Session())) {
    for (const std::string& address : target->ServerAddresses()) {
      // The name is asked only for an address found in the target's own list. An unknown address
      // gives empty output.
      if (address == wanted) name = target->ServerName(address);
    }
  }
  core_ErrorReset();
  return Emit(helper, www_EscapeHtml(name));
}

// Shows the messages of all servers, or of one when SERVERADDRESS names it, and asks for no login.
const prString& MessageOfTheDay(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString wanted = a->GetText("SERVERADDRESS");
  bool paragraph = support::Upper(a->GetString("START.NEW.PARAGRAPH", "YES")) == "YES";
  prString out;
  www_LoginTarget* target = TargetMade(helper->Session());
  if (target) {
    std::vector<std::string> addresses = target->ServerAddresses();
    for (unsigned long i = 0; i < addresses.size(); ++i) {
      // An empty SERVERADDRESS matches every server.
      if (wanted.GetSize() && addresses[i] != static_cast<const char*>(wanted)) continue;
      std::string text;
      // Messages are asked by position in the full address list, so i must keep counting over
      // addresses that were skipped. A server without a message adds nothing, not even an empty
      // paragraph.
      if (!target->MessageOfTheDay(i, &text)) continue;
      // A server's text is data: shown as it stands, never as markup.
      if (paragraph) out += "<p>";
      out += www_EscapeHtml(text);
      if (paragraph) out += "</p>";
    }
    // Clears what failed requests may have left on the target. It stands inside the test because
    // the target can be null.
    target->AddErrorText(prString());
  }
  return Emit(helper, out);
}

const prString& ServerList(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString variable = a->GetText("SERVERADDRESSLIST");
  // Checked before the servers are asked, so a variable name that may not be stored ends the macro
  // without any further work.
  if (!support::MayStore(a.get(), "SERVERADDRESSLIST", variable)) return Emit(helper, prString());
  std::string list;
  if (www_LoginTarget* target = TargetMade(helper->Session())) {
    std::vector<std::string> addresses = target->ServerAddresses();
    // Addresses are joined with commas and no trailing one. Without a target the variable is still
    // stored, as an empty list.
    for (std::size_t i = 0; i < addresses.size(); ++i) list += (i ? "," : "") + addresses[i];
  }
  helper->Session()->StoreItem(variable, list.c_str());
  return Emit(helper, prString());
}

// Shared by the two memory macros, which differ only in the code they pass.
const prString& Memory(unsigned code, www_MacroHelper* helper) {
  return Emit(helper, prString(std::to_string(core_MemoryFigure(code)).c_str()));
}

const prString& MemoryUsed(const char*, www_MacroHelper* helper) {
  return Memory(kCoreMemoryUsed, helper);
}

const prString& MemoryAllowed(const char*, www_MacroHelper* helper) {
  return Memory(kCoreMemoryAllowed, helper);
}

// Pairs each macro name with its handler. Logout is the one row here marked as having side
// effects, and "max" shares the handler of "allowed". The row of nulls closes the table and must
// stay last.
const MacroTableRow kTable[] = {
    {"qx.admin.total.cost", TotalCost},
    {"qx.admin.total.used", TotalUsed},
    {"qx.admin.balance", Balance},
    {"qx.qdb.logout", QxQdbLogout, MacroEffect::kSideEffects},
    {"qx.qdb.server.name", ServerNameMacro},
    {"qx.qdb.message.of.the.day", MessageOfTheDay},
    {"qx.qdb.server.list", ServerList},
    {"qx.virtualmemory.used", MemoryUsed},
    {"qx.virtualmemory.allowed", MemoryAllowed},
    {"qx.virtualmemory.max", MemoryAllowed},
    {nullptr, nullptr},
};

}  // namespace

www_AccountHelper::www_AccountHelper(www_Session* session) : www_MacroHelper(session) {
  // Nothing but the table is set up here, so a new macro of this group needs only a row in it.
  AddEntries(kTable);
}

// The helper is created with new and returned as a plain pointer, so deleting it falls to whoever
// receives it.
www_MacroHelper* NewAccountHelper(www_Session* session) { return new www_AccountHelper(session); }
