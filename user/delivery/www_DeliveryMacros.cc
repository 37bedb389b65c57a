// www_DeliveryMacros.cc: the provider and method macros, the user's
// provider files, and the manager's start.
#include "user/delivery/www_DeliveryMacros.h"

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_RecordArray.h"
#include "user/delivery/DD.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/records/www_RecordHelper.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"
#include "user/session/www_UserProcess.h"

using support::Attributes;
using support::Emit;

namespace {

// A macro returns a reference, so the empty answer goes through Emit too; a reference to a local
// prString would be dead when the caller read it.
const prString& Empty(www_MacroHelper* helper) { return Emit(helper, prString()); }

// Gives a count as decimal text, so Emit can take it like any other text.
prString Number(long n) { return prString(std::to_string(n).c_str()); }

// The current record array of the record pages, or null. The macros sit in
// the record group's table, so `helper` is the record helper.
core_RecordArray* CurrentArray(www_MacroHelper* helper) {
  return static_cast<www_RecordHelper*>(helper)->CurrentArray();
}

// Element `index` (from 1; outside 1..count counts as 1) with the field
// lists the providers' conditions read.
core_Record* ChooseRecord(core_RecordArray* array, long index) {
  // The array's field list is set before GetCount() and the chosen record's own list after it, so
  // a caller gets a record ready for the conditions. With 3 records, index 3 takes element 2,
  // while 0, -2 and 4 all become 1 and take element 0. The test for less than 1 comes before the
  // cast, since a negative number cast to unsigned would turn huge. Null means no array or no
  // records.
  if (!array) return nullptr;
  array->SetFieldList(prString("*R"));
  unsigned long count = array->GetCount();
  if (count == 0) return nullptr;
  if (index < 1 || static_cast<unsigned long>(index) > count) index = 1;
  core_Record& record = (*array)[static_cast<unsigned long>(index - 1)];
  record.SetFieldList("*A");
  return &record;
}

// A missing PROVIDERINDEX reads as 0, the first place in the provider list. Callers must test for
// null, which also stands for no manager.
DeliveryProvider* ProviderOf(www_MacroAttributes* a) {
  DD* dd = DD::Instance();
  return dd ? dd->GetProvider(static_cast<int>(a->GetLong("PROVIDERINDEX", 0))) : nullptr;
}

using Getter = const prString& (DeliveryProvider::*)() const;

// Shared body of the four macros below that output one text of a provider: each passes the getter
// as a member pointer, and the virtual call still reaches an override.
const prString& ProviderText(const char* callText, www_MacroHelper* helper, Getter getter) {
  Attributes a(helper->ParseAttributes(callText));
  DeliveryProvider* p = ProviderOf(a.get());
  return p ? Emit(helper, (p->*getter)()) : Empty(helper);
}

// Each call runs the text through a new template on the session, so the text sees the items the
// caller stored just before.
prString ExpandRaw(www_Session* s, const prString& text) {
  www_Template t(s);
  t.SetText(text);
  return t.Process(true);
}

}  // namespace

// Works on the record that "qx.currentrecord" names, counted from 1 and taken as 1 when absent.
// BuildOrderLink fills `out` and returns false when no provider with a method can supply the
// record; the macro then outputs the empty text.
const prString& QxGetFullTextLink(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  DD* dd = DD::Instance();
  if (!dd) return Empty(helper);
  core_Record* record = ChooseRecord(CurrentArray(helper), s->GetItem("qx.currentrecord", 1L));
  prString out;
  if (!record || !dd->BuildOrderLink(*s, *record, out)) return Empty(helper);
  return Emit(helper, out);
}

const prString& QxProvidersForEach(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  DD* dd = DD::Instance();
  if (!dd) return Empty(helper);
  Attributes a(helper->ParseAttributes(callText));
  prString text = a->GetRaw("TEXT");
  // Without RECORDINDEX the 0 becomes 1 in ChooseRecord, so the loop works on the first record and
  // not on the one "qx.currentrecord" names.
  core_Record* record = ChooseRecord(CurrentArray(helper), a->GetLong("RECORDINDEX", 0));
  if (!record) return Empty(helper);
  prString out;
  // Here i counts rounds and is not a provider's index. If just providers 0 and 2 can supply the
  // record, rounds 0 and 1 store the indexes 0 and 2, and round 2 gets null and ends the loop.
  for (int i = 0;; ++i) {
    DeliveryProvider* p = dd->iterateProviders(*s, *record, i);
    if (!p) break;
    s->StoreItem("QX.PROVIDER.NAME", static_cast<const char*>(p->GetDisplayText()));
    s->StoreItem("QX.PROVIDER.IMAGE", static_cast<const char*>(p->GetImage()));
    s->StoreItem("QX.PROVIDER.LINK", static_cast<const char*>(p->GetLink()));
    // The provider's place in the full list, which the page hands back as PROVIDERINDEX to the
    // other provider macros. The round number would name a wrong provider as soon as one was
    // passed over.
    s->StoreItem("QX.PROVIDER.INDEX", static_cast<long>(p->GetIndex()));
    out += ExpandRaw(s, text);
  }
  return Emit(helper, out);
}

const prString& QxProviderGetCheckFields(const char* callText, www_MacroHelper* helper) {
  return ProviderText(callText, helper, &DeliveryProvider::GetFieldsToCheck);
}
const prString& QxProviderGetSendFields(const char* callText, www_MacroHelper* helper) {
  return ProviderText(callText, helper, &DeliveryProvider::GetFieldsToSend);
}
const prString& QxProviderGetProtocol(const char* callText, www_MacroHelper* helper) {
  return ProviderText(callText, helper, &DeliveryProvider::GetProtocol);
}
const prString& QxProviderGetDestination(const char* callText, www_MacroHelper* helper) {
  return ProviderText(callText, helper, &DeliveryProvider::GetDestination);
}

const prString& QxProviderGetFormatTemplate(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  DeliveryProvider* p = ProviderOf(a.get());
  core_RecordArray* array = CurrentArray(helper);
  // The count is tested first because the fallback to element 0 below needs at least one record.
  if (!p || !array || array->GetCount() == 0) return Empty(helper);
  // Counts from 1 in the session and from 0 in the array. A stored 0 gives -1, which turns into a
  // huge unsigned number, so the one test below catches numbers that are too small as well as too
  // large and takes the first record.
  unsigned long index = static_cast<unsigned long>(s->GetItem("qx.currentrecord", 1L) - 1);
  if (index >= array->GetCount()) index = 0;
  core_Database* db = (*array)[index].GetDatabase();
  if (!db) return Empty(helper);
  return Emit(helper, p->GetFormatTemplate(db->GetId(), db->GetSetid()));
}

const prString& QxProviderGetConfigValue(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  DeliveryProvider* p = ProviderOf(a.get());
  prString key = a->GetText("ATTRIBUTENAME");
  // Only the provider's public settings: never a password or a path.
  if (!p || !p->IsPublicKey(key)) return Empty(helper);
  // An absent key gives "", so a page can't tell it from a key that was refused.
  return Emit(helper, p->GetConfigValue(key));
}

const prString& QxDeliveryMethodsForEach(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  DeliveryProvider* p = ProviderOf(a.get());
  if (!p) return Empty(helper);
  prString text = a->GetRaw("METHODTEXT");
  prString out;
  // Methods are numbered from 0 without gaps, and the first null ends the loop. The same i goes
  // out as QX.METHOD.INDEX, which a page passes back as METHODINDEX.
  for (int i = 0; DeliveryMethod* m = p->GetMethod(i); ++i) {
    s->StoreItem("QX.METHOD.NAME", static_cast<const char*>(m->GetName()));
    s->StoreItem("QX.METHOD.TEMPLATE", static_cast<const char*>(m->GetTemplate()));
    s->StoreItem("QX.METHOD.INDEX", static_cast<long>(i));
    s->StoreItem("QX.METHOD.ALLOW.ADDRESS", static_cast<const char*>(m->GetAllowAddress()));
    // All five address items are stored in every round, empty ones too. Otherwise a method with
    // one address would still show addresses 2 and 3 of the method before it.
    for (int k = 1; k <= 5; ++k) {
      const prString* address = m->GetAddress(k);
      s->StoreItem(("QX.METHOD.ADDRESS" + std::to_string(k)).c_str(),
                   address ? static_cast<const char*>(*address) : "");
    }
    out += ExpandRaw(s, text);
  }
  return Emit(helper, out);
}

const prString& QxDeliveryMethodsGetCount(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  DeliveryProvider* p = ProviderOf(a.get());
  // A provider without methods gives "0", while an unknown provider gives the empty text.
  return p ? Emit(helper, Number(p->GetMethodCount())) : Empty(helper);
}

namespace {

// Both indexes default to 0, so a call without attributes means the first method of the first
// provider. Null when either lookup finds nothing.
DeliveryMethod* MethodOf(www_MacroAttributes* a) {
  DeliveryProvider* p = ProviderOf(a);
  return p ? p->GetMethod(static_cast<int>(a->GetLong("METHODINDEX", 0))) : nullptr;
}

}  // namespace

const prString& QxDeliveryMethodsGetRequiredFields(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  DeliveryMethod* m = MethodOf(a.get());
  return m ? Emit(helper, m->GetRequiredFields()) : Empty(helper);
}

const prString& QxDeliveryMethodsBlankFields(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  DeliveryMethod* m = MethodOf(a.get());
  if (!m) return Empty(helper);
  www_Session* s = helper->Session();
  // The names come from the provider's file; the store guard still applies.
  prString list(m->GetBlankFields());
  // FirstSubstring and NextSubstring keep their place in the string itself, so the walk runs on a
  // copy and leaves the provider's list alone. The first item of size 0 ends it.
  for (prString item = list.FirstSubstring(','); item.GetSize(); item = list.NextSubstring(',')) {
    if (s->MayStore(item, www_Session::NameSource::kSite)) s->StoreItem(item, "");
  }
  return Empty(helper);
}

const prString& QxDdLoadUserConfig(const char*, www_MacroHelper* helper) {
  DD* dd = DD::Instance();
  if (!dd) return Empty(helper);
  www_Session* s = helper->Session();
  // The files of the logged-in user only, below the configured root.
  www_ServerLink* link = s->ServerLink();
  // The order matters: the link must exist and the login be settled before the user's name is
  // read. An empty name loads nothing, as it would not name a user's directory.
  if (!link || !s->EnsureLogin() || !*link->LoginUser()) return Empty(helper);
  dd->LoadUserConfig(s->Setting("DD.ROOT.SPEC.DIRECTORY.P", ""), link->LoginUser());
  return Empty(helper);
}

// The static pointer owns the manager until the process ends or a further call replaces it; the
// macros reach it through DD::Instance() and must not delete it.
void www_StartDelivery(www_Variables& configuration) {
  static std::unique_ptr<DD> manager;
  manager = std::make_unique<DD>();
  manager->LoadProviders(configuration);
}

// Just hands over the function. No provider is loaded until www_UserProcess calls it with the
// configuration.
void www_InstallDeliveryPlugs() { www_UserProcess::SetDeliveryStarter(www_StartDelivery); }
