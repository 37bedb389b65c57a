// www_AlertAdmin.cc: the administrator's shared alerts and the mail
// addresses that subscribe to them. Every macro here needs the login of
// the administrator ("alert.admin.username.p"): subscriber lists are other
// people's addresses.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/MailAddress.h"
#include "user/alerts/www_Alert.h"
#include "user/alerts/www_AlertMacros.h"
#include "user/alerts/www_AlertStore.h"
#include "user/macro/www_DateText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

using support::Attributes;
using support::Emit;

namespace {

using AlertSets = std::vector<std::unique_ptr<www_Variables>>;

// The cast is unchecked, so the handlers here may be given a www_Alert and no other helper.
www_Alert* AlertOf(www_MacroHelper* helper) { return static_cast<www_Alert*>(helper); }
const prString& Empty(www_MacroHelper* helper) { return Emit(helper, prString()); }

// Gate of each macro in this group. A refusal leaves its reason in the store's error, so callers
// just return an empty text.
bool Administrator(www_MacroHelper* helper) {
  if (AlertOf(helper)->IsAdministrator()) return true;
  www_AlertStore::Instance().SetError("Only the alerts administrator may do this.");
  return false;
}

// The returned sets belong to the caller's vector. A change to one of them stays in memory until
// WriteAdminAlert is called for that set.
AlertSets AdminAlerts(www_MacroHelper* helper) {
  std::string admin(helper->Session()->Setting("alert.admin.username.p", ""));
  return www_AlertStore::Instance().ReadAdminAlerts(admin);
}

// Empty items are dropped and blanks are kept: "a,,b," gives "a" and "b". The loop condition is
// "<=" so that an empty list or a trailing comma still gets one last pass, which finds no comma
// and ends the loop.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Reverse of Split. The comma is put in once `out` holds something, which works because Split
// yields no empty items: "a" and "b" give "a,b".
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

// Month, day and year of an asctime text, separated by blanks.
prString DateOf(const char* text) {
  prString month, day, year;
  // A date that was never set must come out empty, not as the two blanks that joining three empty
  // parts would give.
  if (!text || !*text) return prString();
  SplitDateTimeQuietly(month, day, year, prString(text));
  return month + " " + day + " " + year;
}

prString Decoded(www_Variables& set, const char* name) {
  return www_Variables::UrlDecoded(set.GetItem(name, ""));
}

// Expands the macro's TEXT once more on each call. The callers store the items of the current turn
// in the session first, because the template is processed against that session.
prString ExpandText(www_MacroHelper* helper, www_MacroAttributes* a) {
  prString text = a->GetRaw("TEXT");
  www_Template t(helper->Session());
  t.SetText(text);
  return t.Process(true);
}

// Adds or removes `address` in the alert's subscriber list; true when the
// list changed.
bool Subscribe(www_Variables& set, const std::string& address, bool wanted) {
  std::vector<std::string> list = Split(set.GetItem("QX.ALERT.SUBSCRIBERS.P", ""));
  auto at = std::find(list.begin(), list.end(), address);
  // Nothing to do when the wish and the present state agree: the address is wanted and listed, or
  // unwanted and missing. Callers use the false result to spare a write, and an address is not
  // added twice.
  if (wanted == (at != list.end())) return false;
  if (wanted) {
    list.push_back(address);
  } else {
    list.erase(at);
  }
  set.StoreItem("QX.ALERT.SUBSCRIBERS.P", Join(list).c_str());
  return true;
}

}  // namespace

// Expands TEXT once per shared alert, with the alert's data placed in session items before each
// turn. The items are not restored afterwards, so the page still sees the last alert's values when
// the loop is done.
const prString& AdminAlertsForEach(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  if (!Administrator(helper)) return Empty(helper);
  www_Session* s = helper->Session();
  prString out;
  for (auto& set : AdminAlerts(helper)) {
    std::string subscribers(Decoded(*set, "QX.ALERT.SUBSCRIBERS.P"));
    s->StoreItem("QX.ALERT.NAME", set->GetItem("QX.ALERT.ALERTID.P", ""));
    s->StoreItem("QX.ALERT.DESCRIPTION",
                 static_cast<const char*>(Decoded(*set, "QX.ALERT.COMMENT.P")));
    s->StoreItem("QX.ALERT.SUBSCRIBER.LIST", subscribers.c_str());
    // Here this item holds the number of subscribers, while AdminUsersForEach stores an address
    // under the same name. A TEXT written for one macro does not fit the other.
    s->StoreItem("QX.ALERT.SUBSCRIBER", static_cast<long>(Split(subscribers).size()));
    s->StoreItem("QX.ALERT.DATE.CREATED",
                 static_cast<const char*>(DateOf(set->GetItem("QX.ALERT.CREATEDATE.P", ""))));
    s->StoreItem("QX.ALERT.DATE.LASTRAN",
                 static_cast<const char*>(DateOf(set->GetItem("QX.ALERT.LASTRAN.P", ""))));
    out += ExpandText(helper, a.get());
  }
  return Emit(helper, out);
}

// Turns the alerts' lists around: one turn per address, with the number of times it is listed.
// Alerts with the lists "a,b" and "b" give two turns, "a" with 1 and "b" with 2.
const prString& AdminUsersForEach(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  if (!Administrator(helper)) return Empty(helper);
  // A vector rather than a map keeps the addresses in the order they are first met, which is the
  // order of the output.
  std::vector<std::pair<std::string, long>> counts;
  for (auto& set : AdminAlerts(helper)) {
    for (const std::string& address : Split(std::string(Decoded(*set, "QX.ALERT.SUBSCRIBERS.P")))) {
      auto it = std::find_if(counts.begin(), counts.end(),
                             [&](const auto& c) { return c.first == address; });
      if (it == counts.end()) {
        counts.emplace_back(address, 1);
      } else {
        ++it->second;
      }
    }
  }
  prString out;
  for (const auto& [address, count] : counts) {
    helper->Session()->StoreItem("QX.ALERT.SUBSCRIBER", address.c_str());
    helper->Session()->StoreItem("QX.ALERT.SUBSCRIBER.COUNT", count);
    out += ExpandText(helper, a.get());
  }
  return Emit(helper, out);
}

// Finds the alert by its file name, not by its id, and copies its values into DETAIL items.
// Without a match the DETAIL items keep whatever the session held before.
const prString& AlertDetails(const char*, www_MacroHelper* helper) {
  if (!Administrator(helper)) return Empty(helper);
  www_Session* s = helper->Session();
  std::string name = s->GetItem("qx.alert.detail.name.p", "");
  std::string admin(s->Setting("alert.admin.username.p", ""));
  for (auto& set : AdminAlerts(helper)) {
    std::string file = set->GetItem("FILENAME", "");
    // The part after the last slash is compared, or the whole name if there is no slash:
    // "x/news.def" matches the name "news".
    std::size_t slash = file.rfind('/');
    if (file.substr(slash == std::string::npos ? 0 : slash + 1) != name + ".def") continue;
    s->StoreItem("DETAIL.COMMENT", set->GetItem("QX.ALERT.COMMENT.P", ""));
    s->StoreItem("DETAIL.SEARCH", set->GetItem("QX.ALERT.SEARCH.P", ""));
    s->StoreItem("DETAIL.GROUPS", set->GetItem("QX.ALERT.GROUPNAME.P", ""));
    s->StoreItem("DETAIL.FREQUENCY", set->GetItem("QX.ALERT.FREQUENCY.P", ""));
    s->StoreItem("DETAIL.DBID", set->GetItem("QX.ALERT.DBID.P", ""));
    s->StoreItem("DETAIL.CREATED",
                 static_cast<const char*>(DateOf(set->GetItem("QX.ALERT.CREATEDATE.P", ""))));
    s->StoreItem("DETAIL.LASTRAN",
                 static_cast<const char*>(DateOf(set->GetItem("QX.ALERT.LASTRAN.P", ""))));
  }
  return Empty(helper);
}

// Makes the address's subscriptions equal to the list sent, so it removes as well as adds. With
// alerts 1, 2 and 3 and the list "1,3", the address is added to 1 and 3 where missing and taken
// out of 2. An empty list unsubscribes it everywhere.
const prString& AlertRegister(const char*, www_MacroHelper* helper) {
  if (!Administrator(helper)) return Empty(helper);
  www_Session* s = helper->Session();
  std::string address = s->GetItem("qx.email.p", "");
  // The address becomes one item of a comma-separated list, so a value holding several addresses
  // is refused before any alert is touched.
  if (!platform::IsSingleMailAddress(address)) {
    www_AlertStore::Instance().SetError("The mail address is not one address.");
    return Empty(helper);
  }
  std::vector<std::string> wanted = Split(s->GetItem("qx.alert.subscriber.list.p", ""));
  for (auto& set : AdminAlerts(helper)) {
    std::string id = set->GetItem("QX.ALERT.ALERTID.P", "");
    bool want = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
    if (Subscribe(*set, address, want)) www_AlertStore::Instance().WriteAdminAlert(*set);
  }
  return Empty(helper);
}

const prString& AdminDeleteSubscribers(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  if (!Administrator(helper)) return Empty(helper);
  std::vector<std::string> gone = Split(std::string(a->GetText("subscriberlist")));
  for (auto& set : AdminAlerts(helper)) {
    bool changed = false;
    // Subscribe stands left of "||" on purpose. The other way round, the first change would
    // short-circuit the remaining calls and leave the other addresses in the list.
    for (const std::string& address : gone) changed = Subscribe(*set, address, false) || changed;
    // Written once per alert, after all addresses are handled, and not at all when none of them
    // was subscribed.
    if (changed) www_AlertStore::Instance().WriteAdminAlert(*set);
  }
  return Empty(helper);
}
