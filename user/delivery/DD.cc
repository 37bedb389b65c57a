// DD.cc: providers, their methods and the manager.
#include "user/delivery/DD.h"

#include <strings.h>

#include <cstring>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Record.h"
#include "weblib/FileNames.h"

namespace {

// Points to the DD built last. It is set in the constructor and cleared in the destructor, and
// does not own the object.
DD* g_instance = nullptr;

constexpr unsigned kAddressLength = 33;

// Joins the number directly to the prefix and puts a dot before the suffix: "DD.DELIVERY.METHOD",
// 0 and "NAME.P" give "DD.DELIVERY.METHOD0.NAME.P".
prString Key(const char* prefix, int n, const char* suffix) {
  return prString(prefix) + prString(std::to_string(n).c_str()) + "." + suffix;
}

// An empty `what` never occurs. In canOrderFullText a "{{" test with no value therefore fails, and
// a "!{" test with no value passes.
bool Occurs(const prString& text, const prString& what) {
  return what.GetSize() && text.Index(what, 0, false) != prString::kNotFound;
}

// Whether the set id is one of the items of a list of set ids (separated by
// commas, blanks or semicolons), compared whole without regard to case: "AB"
// is not in "ABC".
bool ListsSet(const prString& list, const prString& setid) {
  if (setid.GetSize() == 0) return false;
  const char* p = list;
  while (*p) {
    while (*p == ',' || *p == ' ' || *p == ';' || *p == '\t') ++p;
    const char* start = p;
    while (*p && *p != ',' && *p != ' ' && *p != ';' && *p != '\t') ++p;
    std::size_t n = static_cast<std::size_t>(p - start);
    // The lengths must match before the characters are compared, otherwise a set id would also
    // match a longer item that starts with it. The n test drops the empty item left by trailing
    // separators.
    if (n && n == setid.GetSize() && ::strncasecmp(start, setid, n) == 0) return true;
  }
  return false;
}

}  // namespace

// Returns the part before ".cfg", or an empty string when the file is not a provider file. For
// "abc.cfg" the suffix is at 3 and 3 + 4 is the size 7, so the result is "abc". A bare ".cfg" is
// refused, and so is "a.cfg.cfg", because its first ".cfg" is not at the end.
prString ProviderNameOf(const char* fileName) {
  prString name(fileName ? fileName : "");
  std::uint32_t at = name.Index(prString(".cfg"), 0, false);
  if (at == prString::kNotFound || at + 4 != name.GetSize() || at == 0) return prString();
  prString base(name, at);
  if (!weblib::IsPlainName(std::string_view(base, base.GetSize()))) return prString();
  return base;
}

// ---- DeliveryMethod ----

DeliveryMethod::DeliveryMethod(DeliveryProvider* provider, int index)
    : provider_(provider), index_(index) {
  // The provider's settings must already be loaded. The values are copied here, so a later change
  // in the settings shows only in newly built methods.
  www_Variables* s = provider->GetSettings();
  auto get = [&](const char* suffix) {
    return prString(s->GetItem(Key("DD.DELIVERY.METHOD", index, suffix), ""));
  };
  name_ = get("NAME.P");
  template_ = get("TEMPLATE.P");
  syntax_ = get("SYNTAX.P");
  required_ = get("REQUIRED.FIELDS.P");
  blank_ = get("BLANK.FIELDS.P");
  allowAddress_ = get("ALLOW.ADDRESS.P");
  for (int k = 1; k <= 5; ++k) {
    prString a = get(("ADDRESS" + std::to_string(k) + ".P").c_str());
    if (a.GetSize() > kAddressLength) a = prString(a, kAddressLength);
    // Blank addresses are added too, so that ADDRESSk stays at position k - 1, where GetAddress
    // looks for it.
    addresses_.Add(a);
  }
}

DeliveryMethod::~DeliveryMethod() = default;

// Stores an empty value for each variable named in the comma list. The scan runs on a copy because
// the method is const and the string itself keeps the scan position between calls.
void DeliveryMethod::ClearBlankFields(www_Variables& variables) const {
  prString list(blank_);
  for (prString item = list.FirstSubstring(','); item.GetSize(); item = list.NextSubstring(','))
    variables.StoreItem(item, "");
}

// k counts from 1 as in the setting names, and a k outside 1 to 5 gives null. The pointer leads
// into this method's own list, so it must not outlive the method.
const prString* DeliveryMethod::GetAddress(int k) const {
  if (k < 1 || k > 5 || static_cast<std::size_t>(k) > addresses_.Count()) return nullptr;
  return &addresses_[static_cast<std::size_t>(k - 1)];
}

// ---- DeliveryProvider ----

DeliveryProvider::DeliveryProvider(const prString& fileName) : fileName_(fileName) {
  name_ = ProviderNameOf(fileName);
}

DeliveryProvider::~DeliveryProvider() = default;

bool DeliveryProvider::Load(const char* path) {
  if (!FileInfo(path).IsFile()) return false;
  settings_ = std::make_unique<www_Variables>();
  if (!settings_->LoadFile(path, 0)) return false;
  ReadSettings();
  return true;
}

// Reads a further file into the settings object that Load made, so it fails before a Load. When
// the file cannot be read, the cached fields and methods stay as they were. On success the methods
// are rebuilt, and DeliveryMethod pointers obtained earlier are no longer valid.
bool DeliveryProvider::Reload(const char* path) {
  if (!settings_ || !FileInfo(path).IsFile()) return false;
  if (!settings_->LoadFile(path, 0)) return false;
  ReadSettings();
  return true;
}

void DeliveryProvider::ReadSettings() {
  auto get = [&](const char* key) { return prString(settings_->GetItem(key, "")); };
  included_ = get("DD.DATABASES.INCLUDED.P");
  excluded_ = get("DD.DATABASES.EXCLUDED.P");
  toCheck_ = get("DD.DATABASES.FIELDS.TO.CHECK.P");
  toSend_ = get("DD.DATABASES.FIELDS.TO.SEND.P");
  displayText_ = get("DD.PROVIDER.DISPLAY.TEXT.P");
  image_ = get("DD.PROVIDER.IMAGE.P");
  link_ = get("DD.PROVIDER.LINK.P");
  protocol_ = get("DD.PROVIDER.PROTOCOL.P");
  destination_ = get("DD.PROVIDER.DESTINATION.P");
  formatTemplate_ = get("DD.PROVIDER.FORMAT.TEMPLATE.P");
  // Without this a Reload would append the methods a second time.
  methods_.clear();
  // Numbering starts at 0 and ends at the first method without a name: with METHOD0 and METHOD2
  // but no METHOD1, only METHOD0 is taken. A method's index thus equals its position in methods_.
  for (int n = 0; *settings_->GetItem(Key("DD.DELIVERY.METHOD", n, "NAME.P"), ""); ++n)
    methods_.push_back(std::make_unique<DeliveryMethod>(this, n));
}

prString DeliveryProvider::GetConfigValue(const char* key) const {
  if (!settings_ || !key) return prString();
  return prString(settings_->GetItem(key, ""));
}

// The most specific template wins: first the one for the database id, then the one for the set id,
// then the provider's general one.
prString DeliveryProvider::GetFormatTemplate(const char* dbid, const char* setid) const {
  prString t = GetConfigValue(prString("DD.PROVIDER.format.") + dbid + ".template.p");
  if (t.GetSize() == 0) t = GetConfigValue(prString("DD.PROVIDER.format.") + setid + ".template.p");
  if (t.GetSize() == 0) t = formatTemplate_;
  return t;
}

DeliveryMethod* DeliveryProvider::GetMethod(int i) const {
  if (i < 0 || i >= GetMethodCount()) return nullptr;
  return methods_[static_cast<std::size_t>(i)].get();
}

DeliveryMethod* DeliveryProvider::FindMethod(const char* name) const {
  for (const auto& m : methods_) {
    if (m->GetName() == name) return m.get();
  }
  return nullptr;
}

// Decides whether a setting may be shown by its key. The forbidden words are tested first and win
// over every later rule, including the provider's own list of public keys.
bool DeliveryProvider::IsPublicKey(const char* key) const {
  if (!key || !*key) return false;
  static const char* const kNever[] = {"PASSWORD", "PASSWD", "SECRET",    "KEY",
                                       "TOKEN",    "PATH",   "DIRECTORY", "FILE"};
  prString upper(key);
  upper.UpperCase();
  for (const char* word : kNever) {
    // The word may stand anywhere in the key: "DD.DELIVERY.METHOD0.PATH" is refused here although
    // its prefix would be accepted below.
    if (std::strstr(upper, word)) return false;
  }
  static const char* const kOwn[] = {"DD.DATABASES.INCLUDED.P",
                                     "DD.DATABASES.EXCLUDED.P",
                                     "DD.DATABASES.FIELDS.TO.CHECK.P",
                                     "DD.DATABASES.FIELDS.TO.SEND.P",
                                     "DD.PROVIDER.DISPLAY.TEXT.P",
                                     "DD.PROVIDER.IMAGE.P",
                                     "DD.PROVIDER.LINK.P",
                                     "DD.PROVIDER.PROTOCOL.P",
                                     "DD.PROVIDER.DESTINATION.P",
                                     "DD.PROVIDER.FORMAT.TEMPLATE.P"};
  for (const char* own : kOwn) {
    if (::strcasecmp(key, own) == 0) return true;
  }
  std::size_t n = upper.GetSize();
  // The prefix has 19 characters and the suffix 11, and they may share one dot, so the shortest
  // match has 29. The length test also keeps n - 11 from going below zero.
  if (n > 28 && std::strncmp(upper, "DD.PROVIDER.FORMAT.", 19) == 0 &&
      std::strcmp(static_cast<const char*>(upper) + n - 11, ".TEMPLATE.P") == 0)
    return true;
  if (std::strncmp(upper, "DD.DELIVERY.METHOD", 18) == 0) return true;
  prString listed(GetConfigValue("DD.PROVIDER.PUBLIC.KEYS.P"));
  for (prString item = listed.FirstSubstring(','); item.GetSize();
       item = listed.NextSubstring(',')) {
    if (::strcasecmp(item, key) == 0) return true;
  }
  return false;
}

// The set id must pass both lists, then every item of the fields to check must hold. An item is a
// field name, optionally followed by an operator and a value. With no items at all the provider is
// not offered.
bool DeliveryProvider::canOrderFullText(www_Variables&, core_Record& record) const {
  core_Database* db = record.GetDatabase();
  prString setid(db && db->GetDatabaseInfo() ? db->GetDatabaseInfo()->GetSetid() : "");
  if (ListsSet(excluded_, setid)) return false;
  // An empty included list admits every set id. A filled one refuses a record whose set id is
  // unknown, since an empty id is never listed.
  if (included_.GetSize() && !ListsSet(included_, setid)) return false;
  if (toCheck_.GetSize() == 0) return false;
  prString list(toCheck_);
  for (prString item = list.FirstSubstring(','); item.GetSize(); item = list.NextSubstring(',')) {
    static const char* const kOps[] = {"!=", "==", "!{", "{{"};
    int op = -1;
    std::uint32_t at = 0;
    for (int k = 0; k < 4; ++k) {
      std::uint32_t p = item.Index(prString(kOps[k]));
      // Operators are tried in table order, and one at position 0 is ignored because no field name
      // would precede it. In "AN!=12" the operator is at 2, so the field is "AN" and the value,
      // from position 4, is "12".
      if (p != prString::kNotFound && p > 0) {
        op = k;
        at = p;
        break;
      }
    }
    prString field = op < 0 ? item : prString(item, at);
    prString value = op < 0 ? prString() : prString(static_cast<const char*>(item) + at + 2);
    core_RecordField* found = nullptr;
    prString names(field);
    char separator = std::strchr(field, ':') ? ':' : '\0';
    if (separator) {
      // Names joined by colons are alternatives, and the first valid one is used. Only its text is
      // tested, so a later name is not tried when the value test fails.
      for (prString name = names.FirstSubstring(':'); name.GetSize();
           name = names.NextSubstring(':')) {
        core_RecordField& f = record[static_cast<const char*>(name)];
        if (f.AtValidField() == 1) {
          found = &f;
          break;
        }
      }
    } else {
      core_RecordField& f = record[static_cast<const char*>(field)];
      if (f.AtValidField() == 1) found = &f;
    }
    // A missing field fails the item whatever the operator, so "AN!=12" does not hold for a record
    // without AN.
    if (!found) return false;
    prString text = found->GetAll(nullptr);
    bool pass = true;
    switch (op) {
      case 0:
        pass = text != value;
        break;
      case 1:
        pass = text == value;
        break;
      case 2:
        pass = !Occurs(text, value);
        break;
      case 3:
        pass = Occurs(text, value);
        break;
      default:
        break;
    }
    if (!pass) return false;
  }
  return true;
}

// ---- DD ----

DD::DD() { g_instance = this; }

DD::~DD() {
  // When a newer DD has taken over the pointer, destroying the older one must leave it alone.
  if (g_instance == this) g_instance = nullptr;
}

DD* DD::Instance() { return g_instance; }

// Called by the directory walker for what it finds. walkMode_, set before each walk, tells whether
// files create providers or adjust existing ones.
void DD::handle(const char* path) {
  if (walkMode_ == 1) {
    handleUser(path);
  } else {
    handleProvider(path);
  }
}

void DD::handleProvider(const char* path) {
  prString name = ProviderNameOf(FileName());
  if (name.GetSize() == 0) return;
  auto provider = std::make_unique<DeliveryProvider>(FileName());
  // A provider that fails to load is dropped here, so every entry of providers_ has settings.
  if (!provider->Load(path)) return;
  providers_.push_back(std::move(provider));
}

void DD::handleUser(const char* path) {
  prString name = ProviderNameOf(FileName());
  if (name.GetSize() == 0) return;
  // A user's file only changes a provider already loaded under the same name; it never adds one.
  if (DeliveryProvider* p = FindProvider(name)) p->Reload(path);
}

// Reads the provider directory, sorts the result and numbers it. Without a root directory or a
// choice template it returns early and loads no providers.
void DD::LoadProviders(const core_Config& configuration) {
  prString root(configuration.GetItem("DD.ROOT.SPEC.DIRECTORY.P", ""));
  if (root.GetSize() == 0) return;
  choice_ = configuration.GetItem("DD.TEMPLATE.CHOICE.P", "");
  if (choice_.GetSize() == 0) return;
  edit_ = configuration.GetItem("DD.TEMPLATE.EDIT.P", "");
  DirectoryWalker walker(root + "/providers");
  if (!walker.IsDirectory()) return;
  walkMode_ = 0;
  walker.Walk(*this, false);
  SortProviders(prString(configuration.GetItem("dd.provider.show.sorted.p", "")));
  // Numbering must follow the sort: BuildOrderLink writes this index into its link, and
  // GetProvider takes a position in the sorted list.
  for (std::size_t i = 0; i < providers_.size(); ++i) providers_[i]->SetIndex(static_cast<int>(i));
}

// Orders providers by where their names appear in the text; those not found get -1 and go last.
// For "b,a" the providers c, a, b have ranks -1, 2 and 0 and end as b, a, c. Ties keep their
// order, as only strict differences swap.
void DD::SortProviders(const prString& order) {
  if (order.GetSize() == 0) return;
  auto rank = [&](const DeliveryProvider& p) -> long {
    std::uint32_t at = order.Index(p.GetName(), 0, false);
    return at == prString::kNotFound ? -1 : static_cast<long>(at);
  };
  std::size_t count = providers_.size();
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = 0; j + i < count; ++j) {
      long a = rank(*providers_[j]);
      long b = rank(*providers_[j + 1]);
      if ((a < 0 && b >= 0) || (a >= 0 && b >= 0 && a > b))
        std::swap(providers_[j], providers_[j + 1]);
    }
  }
}

// Must run after LoadProviders, since the walk only reloads providers that exist. The name is
// checked before it becomes part of a path.
void DD::LoadUserConfig(const prString& root, const std::string& user) {
  if (root.GetSize() == 0 || !weblib::IsPlainName(user)) return;
  std::string dir = weblib::BuildFileName(std::string(root) + "/users", {user});
  DirectoryWalker walker(dir.c_str());
  if (dir.empty() || !walker.IsDirectory()) return;
  walkMode_ = 1;
  walker.Walk(*this, false);
  walkMode_ = 0;
}

DeliveryProvider* DD::FindProvider(const char* name) const {
  for (const auto& p : providers_) {
    if (p->GetName() == name) return p.get();
  }
  return nullptr;
}

DeliveryProvider* DD::GetProvider(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return providers_[static_cast<std::size_t>(i)].get();
}

DeliveryMethod* DD::FindProviderMethod(const char* providerName, const char* methodName) const {
  DeliveryProvider* p = FindProvider(providerName);
  return p ? p->FindMethod(methodName) : nullptr;
}

// Call with i = 0 first and then count up until null comes back. i restarts the scan and bounds
// it, while cursor_ picks the provider: if only 0 and 2 of three qualify, i = 0 returns 0, i = 1
// returns 2 and i = 2 returns null.
DeliveryProvider* DD::iterateProviders(www_Variables& variables, core_Record& record, int i) {
  if (i == 0) {
    cursor_ = 0;
    prString exclusive(variables.GetItem("DD.PROVIDER.SHOW.EXCLUSIVE.P", ""));
    if (exclusive.GetSize()) {
      DeliveryProvider* p = FindProvider(exclusive);
      if (p && p->canOrderFullText(variables, record)) {
        // Moves the cursor to the end so that the next call returns null and the exclusive
        // provider stands alone. If it cannot serve the record, the normal scan runs instead.
        cursor_ = Count();
        return p;
      }
    }
  }
  if (i < 0 || i >= Count() || cursor_ >= Count()) return nullptr;
  while (cursor_ < Count()) {
    DeliveryProvider* p = providers_[static_cast<std::size_t>(cursor_++)].get();
    if (p->canOrderFullText(variables, record)) return p;
  }
  return nullptr;
}

// Links straight to the edit form when one provider with one method qualifies, and to the choice
// form when there is more to choose from. On false, `out` is left unchanged.
bool DD::BuildOrderLink(www_Variables& variables, core_Record& record, prString& out) {
  if (providers_.empty()) return false;
  int providerCount = 0, methodTotal = 0;
  prString display, method, name;
  for (const auto& p : providers_) {
    if (!p->canOrderFullText(variables, record)) continue;
    ++providerCount;
    int before = methodTotal;
    methodTotal += p->GetMethodCount();
    // True only while a single method has been counted, so it is this provider's method 0.
    if (before < 1 && methodTotal == 1) {
      display = www_Variables::UrlEncoded(p->GetDisplayText(), false);
      method = www_Variables::UrlEncoded(p->GetMethod(0)->GetName(), false);
      name = p->GetName();
    }
    // Two providers or two methods already rule out the direct link, so further records checks are
    // spared.
    if (providerCount >= 2 || methodTotal >= 2) break;
  }
  if (providerCount == 1 && methodTotal == 1) {
    DeliveryProvider* p = FindProvider(name);
    // The order value holds five parts split by bars: display text, provider index, method name,
    // template and 0. Text "Print", index 2, method "Mail" and template "t" give
    // "Print|2|Mail|t|0".
    out = prString("qx.nextform=") + edit_ + "&qx.order.value=" + display + "|" +
          prString(std::to_string(p->GetIndex()).c_str()) + "|" + method + "|" +
          p->GetMethod(0)->GetTemplate() + "|0";
    return true;
  }
  if (providerCount >= 1 && methodTotal >= 1) {
    out = prString("qx.nextform=") + choice_;
    return true;
  }
  return false;
}
