// www_AlertMacros.cc: storing, listing, loading, editing, renaming and
// deleting a user's alerts, their permission and default files, and the
// checks of the databases an alert can cover.
#include "user/alerts/www_AlertMacros.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_SDI.h"
#include "coreapi/core_SearchHistory.h"
#include "user/alerts/www_Alert.h"
#include "user/alerts/www_AlertStore.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/search/www_ResultSets.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"
#include "weblib/FileNames.h"

using support::Attributes;
using support::Emit;

namespace {

// Unchecked cast: the handlers in this group rely on being called with a www_Alert.
www_Alert* AlertOf(www_MacroHelper* helper) { return static_cast<www_Alert*>(helper); }
www_AlertStore& Store() { return www_AlertStore::Instance(); }

const prString& Empty(www_MacroHelper* helper) { return Emit(helper, prString()); }

// Shown when IsAlertId refuses a name, so the text has to follow the characters that check
// accepts.
const char kBadAlertName[] = "An alert name may hold only letters, digits, \"-\", \"_\" and \"@\".";

// Names an alert's variables may not bring into the session: the login and
// the page of the alert's own runs, and whatever a browser may never set.
bool MayCopyIntoSession(www_Session* s, const char* name) {
  // Compared without regard to case, so that "QX.Password" is held back just like "qx.password".
  if (::strcasecmp(name, "qx.username") == 0 || ::strcasecmp(name, "qx.password") == 0 ||
      ::strcasecmp(name, "qx.nextform") == 0)
    return false;
  return s->MayStore(name, www_Session::NameSource::kBrowser);
}

// Values from the alert replace session items of the same name. The walk keeps its position inside
// `vars`, which is why the set is not const and must not be walked by anyone else during the loop.
void CopyIntoSession(www_Session* s, www_Variables& vars) {
  for (const core_ConfigItem* item = vars.FirstItem(); item; item = vars.NextItem()) {
    if (*item->GetName() && MayCopyIntoSession(s, item->GetName()))
      s->StoreItem(item->GetName(), item->GetValue());
  }
}

// Stores `value` under the variable an attribute names, when allowed.
void StoreNamed(www_MacroAttributes* a, const char* attribute, const prString& value) {
  prString name = a->GetText(attribute);
  // A missing attribute is no error: the value is simply not stored. The name comes from the page,
  // so it is checked before it is used as a session variable.
  if (name.GetSize() == 0 || !support::MayStore(a, attribute, name)) return;
  a->Session()->StoreItem(name, static_cast<const char*>(value));
}

// The entry of alert `id` of `owner`, loaded from its file when the list
// does not hold it yet; "" when there is none.
prString EntryOf(const std::string& owner, const std::string& id) {
  // The list is asked first, and the file is read only when that gives nothing. The second
  // question is needed because LoadAlert returns a status and puts the entry itself into the list.
  if (id.empty()) return prString();
  prString entry = Store().GetAlertRequest(id.c_str());
  if (entry.GetSize() == 0 && Store().LoadAlert(owner, id) > 0)
    entry = Store().GetAlertRequest(id.c_str());
  return entry;
}

// Refuses an attribute that names a user other than the owner.
bool SameOwner(www_Session*, const prString& named, const std::string& owner) {
  // An attribute left out means the owner. Otherwise the names must be equal to the letter, case
  // included.
  if (named.GetSize() == 0 || owner == static_cast<const char*>(named)) return true;
  www_AlertStore::Instance().SetError("Alerts are kept under your own login only.");
  return false;
}

}  // namespace

// Gives two forms of the search: `search` with its references replaced, and `steps` with the parts
// it was built from, joined by "|". AlertCreate stores both, while AlertMakeCapsuleHistory and
// AlertRemoveReferbacks each use one.
bool AlertResolveSearch(www_MacroHelper* helper, const char* noHistory, prString& search,
                        prString& steps) {
  www_Session* s = helper->Session();
  search = s->GetItem("qx.search.value.p", "");
  steps = search;
  // A reference to an earlier search is written with "#". Without one, the search is its own
  // single step and no history is needed.
  if (!std::strchr(search, '#')) return true;
  // The numbered history of the request, built from the history lists when
  // this request has none yet.
  core_SearchHistory* history = www_SearchHistoryOf(s);
  if (!history) {
    // Expanded for its effect, not for its text: the history is looked up again afterwards, and
    // may still be missing.
    s->ExpandMacro("qx.searchhistory.build");
    history = www_SearchHistoryOf(s);
  }
  if (!history) {
    www_AlertStore::Instance().SetError(noHistory);
    return false;
  }
  // The steps have to be taken before `search` is overwritten below, since they are found through
  // the references that resolving removes.
  prStringArray parts = history->GetCapsuleHistory(search);
  steps = prString();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (i) steps += "|";
    steps += parts[i];
  }
  search = history->ResolveReferbacksAddParenthesis(search);
  return true;
}

// Checks the attributes, then passes them to the store through the session: StoreAlert takes no
// arguments, so the four items set here must be in place before the call. Nothing is stored in the
// session while a check can still fail.
const prString& AlertStore(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  std::string owner;
  if (!AlertOf(helper)->Owner(owner)) return Empty(helper);
  prString named = a->GetText("ALERTUSERNAME");
  std::string id(a->GetText("ALERTID"));
  std::string form(a->GetText("TEMPLATE"));
  if (!SameOwner(s, named, owner)) return Empty(helper);
  // An empty id is let through to the store. The name check applies to an id that was actually
  // given.
  if (!id.empty() && !www_AlertStore::IsAlertId(id)) {
    www_AlertStore::Instance().SetError(kBadAlertName);
    return Empty(helper);
  }
  if (!form.empty() && !weblib::IsPlainName(form)) {
    www_AlertStore::Instance().SetError("The alert's page is not a template name.");
    return Empty(helper);
  }
  // The owner found by the helper is stored, not the user name from the attribute, which at most
  // was equal to it.
  s->StoreItem("qx.alert.username", owner.c_str());
  s->StoreItem("qx.alert.userid.p", owner.c_str());
  s->StoreItem("qx.alert.template", form.c_str());
  s->StoreItem("qx.alert.id.p", id.c_str());
  Store().StoreAlert();
  return Empty(helper);
}

// Rebuilds the store's list from the owner's alerts, sorts it and puts the names, joined by "|",
// into the variable named by MACRO. The macro itself gives an empty text in every case.
const prString& AlertList(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  std::string owner;
  if (!AlertOf(helper)->Owner(owner) || !SameOwner(s, a->GetText("ALERTUSERNAME"), owner))
    return Empty(helper);
  prString field = a->GetText("SORTFIELD", "NAME");
  // The comparison is exact, so any other value, "ascending" in small letters included, sorts in
  // descending order.
  bool ascending = a->GetText("SORTORDER", "ASCENDING") == "ASCENDING";
  // Without this, entries left in the store by earlier macros would be listed along with the
  // user's alerts.
  Store().Clear();
  Store().LoadUserAlerts(owner);
  struct Item {
    std::string key;
    std::string name;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < Store().Count(); ++i) {
    if (Store().Entry(i).GetSize() == 0) continue;
    prString name = Store().EntryName(i);
    prString key = name;
    // Sorting by anything but the name needs each entry parsed. An alert without the field gets an
    // empty key and so comes first in ascending order.
    if (field.GetSize() && field != "NAME") {
      www_Variables vars;
      Store().ParseEntry(Store().Entry(i), vars);
      key = vars.GetItem(field, "");
    }
    // Upper case makes the order ignore case. Keys are compared as text, so "10" comes before "9".
    key.UpperCase();
    items.push_back({std::string(key), std::string(name)});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& x, const Item& y) { return x.key < y.key; });
  // Reversing also turns round alerts with equal keys: if A and B tie in that load order,
  // ascending gives "A|B" and descending "B|A".
  if (!ascending) std::reverse(items.begin(), items.end());
  prString joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) joined += "|";
    joined += items[i].name.c_str();
  }
  StoreNamed(a.get(), "MACRO", joined);
  return Empty(helper);
}

// Copies one alert's variables into the session. Unlike most macros here it reports failure in its
// own text, with a different one for a missing id, an alert in use and an alert not found. Success
// gives an empty text.
const prString& AlertLoad(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  std::string owner;
  if (!AlertOf(helper)->Owner(owner) || !SameOwner(s, a->GetText("ALERTUSERNAME"), owner))
    return Empty(helper);
  std::string id(a->GetText("ALERTID"));
  if (id.empty()) return Emit(helper, prString("Invalid SDI"));
  // Of LoadAlert's results only -1 is told apart here. Other failures show as an empty entry in
  // the next step.
  if (Store().LoadAlert(owner, id) == -1) return Emit(helper, prString("Users Alerts In Use"));
  prString entry = Store().GetAlertRequest(id.c_str());
  if (entry.GetSize() == 0) return Emit(helper, prString("Users Alert Not Found"));
  www_Variables vars;
  Store().ParseEntry(entry, vars);
  // Goes through the filter of MayCopyIntoSession, so a stored alert cannot change the login or
  // the next page of the request.
  CopyIntoSession(s, vars);
  return Empty(helper);
}

const prString& AlertGetPermissions(const char*, www_MacroHelper* helper) {
  std::string owner;
  if (AlertOf(helper)->Owner(owner)) Store().ReadSettingsFiles("permissions.sdi", owner);
  return Empty(helper);
}

const prString& AlertGetDefaults(const char*, www_MacroHelper* helper) {
  std::string owner;
  if (AlertOf(helper)->Owner(owner)) Store().ReadSettingsFiles("defaults.sdi", owner);
  return Empty(helper);
}

const prString& AlertStoreDefaults(const char*, www_MacroHelper* helper) {
  std::string owner;
  if (AlertOf(helper)->Owner(owner)) Store().StoreDefaults(owner);
  return Empty(helper);
}

// Fills the store's list for macros that read it later. AlertGetValue, for one, looks in the list
// and loads no file itself.
const prString& AlertPrepopulateList(const char*, www_MacroHelper* helper) {
  std::string owner;
  if (!AlertOf(helper)->Owner(owner)) return Empty(helper);
  Store().Clear();
  Store().LoadUserAlerts(owner);
  return Empty(helper);
}

// Gives one variable of an alert, as the macro's text or, with MACRO, in a session variable.
const prString& AlertGetValue(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString id = a->GetText("ALERTID");
  prString tag = a->GetText("TAG");
  if (id.GetSize() == 0 || tag.GetSize() == 0) return Empty(helper);
  std::string owner;
  if (!AlertOf(helper)->Owner(owner) || !SameOwner(s, a->GetText("ALERTUSERNAME"), owner))
    return Empty(helper);
  // No LoadAlert here, unlike in EntryOf: the alert must have been brought into the list by an
  // earlier macro such as AlertPrepopulateList, or it is reported as not found.
  prString entry = Store().GetAlertRequest(id);
  if (entry.GetSize() == 0) {
    www_AlertStore::Instance().SetError("Users Alert Not Found");
    return Empty(helper);
  }
  www_Variables vars;
  Store().ParseEntry(entry, vars);
  // A secret of the alert is never shown.
  prString value = ::strcasestr(tag, "password") ? prString() : prString(vars.GetItem(tag, ""));
  if (a->GetText("MACRO").GetSize()) {
    StoreNamed(a.get(), "MACRO", value);
    return Empty(helper);
  }
  return Emit(helper, value);
}

// Stores the steps of the current search in the variable MACRO names. An empty search is passed
// over in silence, whereas AlertRemoveReferbacks treats it as an error.
const prString& AlertMakeCapsuleHistory(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString search, steps;
  if (prString(helper->Session()->GetItem("qx.search.value.p", "")).GetSize() == 0)
    return Empty(helper);
  if (!AlertResolveSearch(helper, "Search has referbacks but we have no search history!", search,
                          steps))
    return Empty(helper);
  StoreNamed(a.get(), "MACRO", steps);
  return Empty(helper);
}

// Counterpart of AlertMakeCapsuleHistory: the same resolving, but the search with its references
// replaced is what gets stored.
const prString& AlertRemoveReferbacks(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString search, steps;
  if (prString(helper->Session()->GetItem("qx.search.value.p", "")).GetSize() == 0) {
    www_AlertStore::Instance().SetError("Alert Failed: No Search");
    return Empty(helper);
  }
  if (!AlertResolveSearch(helper, "Search has referbacks but we have no search history!", search,
                          steps))
    return Empty(helper);
  StoreNamed(a.get(), "MACRO", search);
  return Empty(helper);
}

const prString& AlertCountAlerts(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string owner;
  if (!AlertOf(helper)->Owner(owner) ||
      !SameOwner(helper->Session(), a->GetText("ALERTUSERNAME"), owner))
    return Empty(helper);
  int n = Store().LoadUserAlerts(owner);
  return Emit(helper, prString(std::to_string(n).c_str()));
}

namespace {

// Removes an alert from the list and from disk, and leaves its variables in the helper's private
// set so that they can still be read afterwards. The callers have checked the owner and the id.
void DeleteOne(www_Alert* helper, const std::string& owner, const std::string& id) {
  // Must come first, because the entry can no longer be fetched once the list entry and the files
  // are gone.
  prString entry = EntryOf(owner, id);
  helper->SetAlertObject(nullptr);
  // Emptied before parsing, so that values of an alert handled earlier do not mix with this one's.
  helper->DropPrivate();
  if (entry.GetSize()) Store().ParseEntry(entry, helper->Private());
  Store().RemoveAlertEntry(id.c_str());
  Store().DeleteAlertFiles(id, owner);
}

}  // namespace

const prString& AlertDelete(const char*, www_MacroHelper* helper) {
  std::string owner;
  if (!AlertOf(helper)->Owner(owner)) return Empty(helper);
  std::string id = helper->Session()->GetItem("qx.alert.id.p", "");
  // An id that fails the check is ignored without an error.
  if (www_AlertStore::IsAlertId(id)) DeleteOne(AlertOf(helper), owner, id);
  return Empty(helper);
}

// After several deletions the private set holds the variables of the last alert deleted.
const prString& AlertDeleteSeveral(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString list = a->GetText("alertlist");
  prString named = a->GetText("username");
  // The user name is required here. SameOwner would accept an empty one, so it is refused before
  // that check.
  if (list.GetSize() == 0 || named.GetSize() == 0) return Empty(helper);
  std::string owner;
  if (!AlertOf(helper)->Owner(owner) || !SameOwner(helper->Session(), named, owner))
    return Empty(helper);
  // The position of the walk is kept inside `list`, so the list must stay unchanged during the
  // loop. The first empty substring ends it.
  for (prString id = list.FirstSubstring(','); id.GetSize(); id = list.NextSubstring(',')) {
    std::string one(id);
    if (www_AlertStore::IsAlertId(one)) DeleteOne(AlertOf(helper), owner, one);
  }
  return Empty(helper);
}

namespace {

// Loads alert "qx.alert.id.p" of the owner into the private set; false when
// there is none.
bool LoadPrivate(www_Alert* helper, bool fromFile) {
  std::string owner;
  if (!helper->Owner(owner)) return false;
  std::string id = helper->Session()->GetItem("qx.alert.id.p", "");
  if (!www_AlertStore::IsAlertId(id)) return false;
  // Editing reads the file again even when the list already has the alert, so that the form starts
  // from what is stored. EntryOf then finds the fresh entry in the list.
  if (fromFile) Store().LoadAlert(owner, id);
  prString entry = EntryOf(owner, id);
  // Dropped before the test below, so a failed load leaves an empty private set and not the
  // previous alert's.
  helper->DropPrivate();
  if (entry.GetSize() == 0) {
    www_AlertStore::Instance().SetError("Users Alert Not Found");
    return false;
  }
  Store().ParseEntry(entry, helper->Private());
  return true;
}

}  // namespace

// Starts nothing: it loads the alert, from the list if it is there, and gives the text of its
// stored search.
const prString& AlertRun(const char*, www_MacroHelper* helper) {
  if (!LoadPrivate(AlertOf(helper), false)) return Empty(helper);
  return Emit(helper, prString(AlertOf(helper)->Private().GetItem("QX.ALERT.SEARCH.P", "")));
}

// Loads the alert from its file and puts its variables into the session, through the same filter
// as AlertLoad.
const prString& AlertEdit(const char*, www_MacroHelper* helper) {
  if (LoadPrivate(AlertOf(helper), true))
    CopyIntoSession(helper->Session(), AlertOf(helper)->Private());
  return Empty(helper);
}

const prString& AlertNothing(const char*, www_MacroHelper* helper) { return Empty(helper); }

// Renames the alert in the store, then rewrites the entry under its new name, because the stored
// variables carry the id as well.
const prString& AlertChangeName(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string from(a->GetText("OLDNAME"));
  std::string to(a->GetText("NEWNAME"));
  std::string owner;
  if (from.empty() || !AlertOf(helper)->Owner(owner)) return Empty(helper);
  if (!www_AlertStore::IsAlertId(from) || !www_AlertStore::IsAlertId(to)) {
    www_AlertStore::Instance().SetError(kBadAlertName);
    return Empty(helper);
  }
  // Equal names end here, before the store is asked to move an alert onto itself.
  if (from == to) return Empty(helper);
  if (Store().RenameAlert(owner, from, to)) {
    // The alert keeps its own id under the new name.
    Store().LoadAlert(owner, to);
    prString entry = Store().GetAlertRequest(to.c_str());
    if (entry.GetSize()) {
      www_Variables vars;
      Store().ParseEntry(entry, vars);
      // The entry loaded above may still hold the old name as its id, so it is replaced before the
      // variables are turned back into a query string and stored.
      vars.StoreItem("qx.alert.id.p", to.c_str());
      Store().StoreAlertRequest(to, owner, vars.ToQueryString(), prString());
    }
  }
  return Empty(helper);
}

// Lists the set ids, joined by commas, of databases that have neither the field "AN" nor a usable
// alternate for it.
const prString& AlertBadSetIds(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) {
    s->SetError(prString(), false);
    return Empty(helper);
  }
  prString out;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    core_FieldTable fields(member);
    if (fields.Lookup("AN", false) > 0) continue;
    // The alternate is a session item that AlertExcludedDbs stores per set id, so that macro has
    // to run first for alternates to count.
    prString alternate(
        s->GetItem((prString("alert.alternate.an.field.") + member->GetSetid()), ""));
    if (alternate.GetSize() && fields.Lookup(alternate, false) > 0) continue;
    if (out.GetSize()) out += ",";
    out += member->GetSetid();
  }
  return Emit(helper, out);
}

// Lists the databases of the current set that the alert's set text covers. It gives GetId values,
// while AlertBadSetIds and AlertExcludedDbs work with GetSetid.
const prString& AlertCheckDbs(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  s->EnsureLogin();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Empty(helper);
  auto* alert = new core_SDI();
  www_Environment* env = www_Environment::Instance();
  alert->SetDatabaseList(env ? env->GetDatabaseList() : nullptr);
  alert->SetInitialSetid(db->GetSetid());
  alert->SetInitialDatabase(db);
  // Handed over before use. The object stays with the helper, so a later AlertRecordSource returns
  // this one instead of building its own.
  AlertOf(helper)->SetAlertObject(alert);
  std::string setText = alert->GetSetText();
  prString out;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    // The text "S(*)" takes in each member without asking its database information.
    if (setText == "S(*)" || member->GetDatabaseInfo()->Contains(setText.c_str())) {
      if (out.GetSize()) out += ",";
      out += member->GetId();
    }
  }
  return Emit(helper, out);
}

const prString& AlertExcludedDbs(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  // A reference into the helper, so setting it below is remembered for the helper's later calls.
  bool& fetched = AlertOf(helper)->ExcludedFetched();
  if (fetched) return Empty(helper);
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Empty(helper);
  // Set only once a database set is there, so a call that came too early can be repeated.
  fetched = true;
  prString list;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    core_DBListInfo* info = member->GetDatabaseInfo();
    if (info->GetItem("D102")) {
      if (list.GetSize()) list += ",";
      list += member->GetSetid();
    }
    // The value names the field that stands in for "AN". It is kept under the set id, where
    // AlertBadSetIds looks it up.
    const char* an = info->GetItem("D103", "");
    if (*an) s->StoreItem(prString("alert.alternate.an.field.") + member->GetSetid(), an);
  }
  // Stored even when the list is empty, which clears a list left from before.
  s->StoreItem("alert.exclude.setid.p", static_cast<const char*>(list));
  return Empty(helper);
}
