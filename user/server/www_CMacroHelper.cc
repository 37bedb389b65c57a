// www_CMacroHelper.cc: the group "Macros from C": plain functions over the
// core objects of the session (its configuration, the database list and
// the opened database). Each returns a newly allocated text, which the group
// copies into its output and frees.
#include "user/server/www_CMacroHelper.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"

namespace {

using CMacro = char* (*)(const char* callText, core_Config* config, core_DBList* list,
                         core_Database* db);

// Allocates with malloc because Run releases the text with std::free. The extra byte carries the
// terminator: "Hello World" has 11 characters and takes 12 bytes. A failed allocation gives null,
// which Run turns into an empty output.
char* NewText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

char* HelloWorld(const char*, core_Config* config, core_DBList*, core_Database*) {
  // Run passes the session as the configuration, so this variable lands among the session's own
  // items.
  if (config) config->StoreItem("qx.hello.world", "Hello");
  return NewText("Hello World");
}

char* DatabaseIds(const char*, core_Config*, core_DBList* list, core_Database*) {
  std::string out;
  // Without a list the count is 0, the loop is skipped and the text is empty.
  unsigned long n = list ? list->Count() : 0;
  for (unsigned long i = 0; i < n; ++i) {
    // Identifiers are joined with nothing added between them: "AB" and "CD" give "ABCD". Null
    // entries are skipped.
    if (core_DBListInfo* info = list->GetDbInfo(i)) out += info->GetItem("L01", "");
  }
  return NewText(out);
}

char* DatabaseName(const char*, core_Config*, core_DBList*, core_Database* db) {
  const core_DBListInfo* info = db ? db->GetDatabaseInfo() : nullptr;
  return NewText(info ? info->GetItem("L03", "") : "");
}

// The macro is a template argument, so each instance has the plain handler signature that AddEntry
// takes.
template <CMacro function>
const prString& Run(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  www_Environment* env = www_Environment::Instance();
  core_DBList* list = env ? env->GetDatabaseList() : nullptr;
  // Only DatabaseName asks the session for its database; the other macros receive null.
  core_Database* db = function == DatabaseName ? session->GetDatabaseSet() : nullptr;
  char* text = function(callText, session, list, db);
  helper->Output() = text ? text : "";
  // Freed only after the assignment has read it; std::free accepts null.
  std::free(text);
  return helper->Output();
}

}  // namespace

www_CMacroHelper::www_CMacroHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Macros from C");
  AddEntry("qx.hello.world.p", Run<HelloWorld>, "Says hello and stores qx.hello.world");
  AddEntry("qx.c.dblist", Run<DatabaseIds>, "The identifiers of every database of the list");
  AddEntry("qx.c.dbname", Run<DatabaseName>, "The name of the opened database");
}

www_MacroHelper* NewCMacroHelper(www_Session* session) { return new www_CMacroHelper(session); }
