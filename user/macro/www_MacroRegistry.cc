// www_MacroRegistry.cc: the registry of helper factories and dispatch over
// every helper of a session.
//
// Invariants:
//  (1) the twelve groups of the product come first, in their fixed search
//      order; factories registered later follow in registration order;
//  (2) at most kMaxFactories factories are held.
// The twelve are listed here rather than registered by static objects in
// their own files: objects of a static library that nothing references are
// left out by the linker, and static initialisation order across files is
// unspecified, while the search order is part of the macro language.
#include <cctype>
#include <cstring>
#include <string>

#include "user/alerts/www_Alert.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/databases/www_FieldTableHelper.h"
#include "user/fulltext/www_SgmlLinkHelper.h"
#include "user/index/www_FieldIndexHelper.h"
#include "user/index/www_GuideHelper.h"
#include "user/interop/www_InteropHelper.h"
#include "user/macro/www_MacroHelper.h"
#include "user/macro/www_SupportHelper.h"
#include "user/records/www_RecordHelper.h"
#include "user/search/www_SearchHelper.h"
#include "user/server/www_AccountHelper.h"
#include "user/server/www_CMacroHelper.h"
#include "user/server/www_LoginHelper.h"
#include "user/session/www_Progress.h"
#include "user/session/www_Session.h"

namespace {

constexpr int kMaxFactories = 100;

const MacroHelperFactory kProductHelpers[] = {
    NewDatabaseHelper, NewCMacroHelper,     NewFieldTableHelper, NewSearchHelper,
    NewSupportHelper,  NewLoginHelper,      NewAccountHelper,    NewSgmlLinkHelper,
    NewGuideHelper,    NewFieldIndexHelper, NewRecordHelper,     NewAlert,
};

// The folder under user/ that holds each of the twelve, in the same order.
const char* const kProductFamilies[] = {
    "databases", "server",   "databases", "search", "macro",   "server",
    "server",    "fulltext", "index",     "index",  "records", "alerts",
};
static_assert(sizeof kProductFamilies / sizeof kProductFamilies[0] ==
                  sizeof kProductHelpers / sizeof kProductHelpers[0],
              "one family per product group");

// Groups beyond the product's twelve, searched after them.
const MacroHelperFactory kMoreHelpers[] = {NewInteropHelper};

struct Registry {
  MacroHelperFactory factories[kMaxFactories];
  int count = 0;
  Registry() {
    for (MacroHelperFactory f : kProductHelpers) factories[count++] = f;
    for (MacroHelperFactory f : kMoreHelpers) factories[count++] = f;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool RegisterMacroHelper(MacroHelperFactory factory) {
  Registry& r = TheRegistry();
  if (!factory || r.count >= kMaxFactories) return false;
  r.factories[r.count++] = factory;
  return true;
}

int RegisteredMacroHelperCount() { return TheRegistry().count; }

const char* MacroHelperFamily(int index) {
  constexpr int kProducts = sizeof kProductFamilies / sizeof kProductFamilies[0];
  return index >= 0 && index < kProducts ? kProductFamilies[index] : "";
}

std::vector<std::unique_ptr<www_MacroHelper>> ConstructHelpers(www_Session* session) {
  Registry& r = TheRegistry();
  www_RecordProgress(www_ProgressKind::Helpers, "ConstructHelpers count=%d", r.count);
  std::vector<std::unique_ptr<www_MacroHelper>> helpers;
  helpers.reserve(r.count);
  for (int i = 0; i < r.count; ++i) helpers.emplace_back(r.factories[i](session));
  return helpers;
}

prString DispatchMacro(www_Session* session, const char* callText, bool variableFallback,
                       bool* found) {
  *found = false;
  const char* start = callText ? callText : "";
  while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
  std::size_t length = std::strlen(start);
  while (length && std::isspace(static_cast<unsigned char>(start[length - 1]))) --length;
  // Most calls are short: trim into a stack buffer, else into a string.
  char small[256];
  std::string large;
  const char* call = small;
  if (length < sizeof small) {
    std::memcpy(small, start, length);
    small[length] = '\0';
  } else {
    large.assign(start, length);
    call = large.c_str();
  }
  char key[www_MacroHelper::kMaxNameLength];
  std::size_t keyLength = 0;
  bool named = www_MacroHelper::CallKey(call, key, &keyLength);
  for (const auto& helper : session->Helpers()) {
    // Only a helper that holds the name (or matches names of its own) can
    // match; asking just those keeps the search order and skips the rest.
    if (!helper->DispatchesOwnNames() &&
        (!named || !helper->HasEntry(std::string_view(key, keyLength)))) {
      continue;
    }
    const prString& answer = helper->Expand(call);
    if (!helper->Matched()) continue;
    *found = true;
    return session->HasError() ? prString() : answer;
  }
  if (!variableFallback) return prString();
  const char* value = session->GetNamedItem(call);
  if (!value) return prString();
  *found = true;
  return prString(value);
}
