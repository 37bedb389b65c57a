// www_SupportLists.cc: loops over lists, includes, list access, URLs, state
// and the process macros of the support group.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Debug.h"
#include "coreapi/core_QDBConnection.h"
#include "platform/Io.h"
#include "user/macro/www_Interpret.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/macro/www_TemplatePath.h"
#include "user/macro/www_TemplateTrace.h"
#include "user/macro/www_UntrustedMacroScope.h"
#include "user/session/ProgramRunner.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Progress.h"
#include "user/session/www_Session.h"

using support::Attributes;
using support::Emit;
using support::Upper;

namespace {

// Runs the loops, includes, list lookups, URL building and process actions that templates call as
// macros. A handler reads attributes or session items and returns its text through Emit, which
// keeps it in the helper. The session is the shared state: a loop stores its variables there
// before it takes the body of the round, and a batch file's values land there too, in both cases
// after support::MayStore has agreed to the name. The macros that save a file or run a program
// first ask the session for a result noted under the same call text and work only when there is
// none.
prString Decimal(unsigned long n) { return prString(n); }

// Leading blanks are dropped, so "A, B" gives "A" and "B". The first empty item ends the list.
// QxForEach falls back to VARIABLE when no names come back.
std::vector<prString> CommaNames(const prString& text) {
  std::vector<prString> names;
  prString list(text);
  for (prString item = list.FirstSubstring(','); item.GetSize(); item = list.NextSubstring(',')) {
    const char* p = item;
    while (*p == ' ') ++p;
    names.emplace_back(p);
  }
  return names;
}

// The items of a comma list, empty ones skipped.
std::vector<std::string> NonEmptyItems(const prString& text) {
  std::vector<std::string> items;
  std::string s(text, text.GetSize());
  std::size_t start = 0;
  // The last item has no comma after it: the end of the text stands in for one, and start then
  // passes the size and ends the loop. "a,,b" gives "a" and "b".
  while (start <= s.size()) {
    std::size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) items.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

const prString& ItemOr(const std::vector<prString>& list, std::size_t i) {
  // Static, so the reference returned for an index past the end stays valid after the call.
  // QxForEach needs this when one list is shorter than the first.
  static const prString empty;
  return i < list.size() ? list[i] : empty;
}

// Marks the tag holding `"item"` in `out`: " CHECKED" for an input, " SELECTED"
// for an option.
void PreselectItem(std::string& out, const std::string& item) {
  // The quotes are part of the search, so item 1 does not match the value "10". The first match in
  // the text is the one marked.
  std::string quoted = "\"" + item + "\"";
  std::size_t at = out.find(quoted);
  if (at == std::string::npos) return;
  std::size_t close = out.find('>', at + quoted.size());
  if (close == std::string::npos) return;
  std::size_t open = out.rfind('<', at);
  if (open == std::string::npos) return;
  // This points into the text itself, so both comparisons must come before the insert, which may
  // move the buffer.
  const char* tag = out.c_str() + open;
  if (strncasecmp(tag, "<INPUT", 6) == 0)
    out.insert(close, " CHECKED");
  else if (strncasecmp(tag, "<OPTION", 7) == 0)
    out.insert(close, " SELECTED");
}

// Takes letters, digits, "_", "-" and ".", but no leading dot: "report-1" passes, "a/b" fails at
// the slash and "../x" at its first dot.
bool PlainFileBase(const std::string& base) {
  if (base.empty() || base[0] == '.') return false;
  for (char c : base) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  }
  return true;
}

// Deletes regular files in `dir` older than `hours`.
void DeleteOldFiles(const std::string& dir, long hours) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::time_t limit = std::time(nullptr) - hours * 3600;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    // lstat looks at a link itself and not at its target, so symbolic links are left alone, as are
    // subdirectories.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < limit) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(d);
}

// The ids of the open databases, or with `perSet` the first id of each set.
// Without a database set the list is empty and the lookup's error is
// dropped: a loop over nothing is no failure of the page.
std::vector<prString> OpenDatabaseIds(www_Session* session, bool perSet) {
  std::vector<prString> ids;
  core_Database* set = session->GetDatabaseSet();
  if (!set) {
    session->SetError(prString(), false);
    return ids;
  }
  std::vector<std::string> seen;
  for (unsigned long i = 0; i < set->Count(); ++i) {
    core_Database* member = set->GetMember(i);
    if (!member) continue;
    if (perSet) {
      // Members without a set id share the empty text as their set, so the first of them stands
      // for all.
      std::string setid = member->GetSetid() ? member->GetSetid() : "";
      bool known = false;
      for (const std::string& s : seen) known = known || s == setid;
      if (known) continue;
      seen.push_back(setid);
    }
    ids.emplace_back(member->GetId() ? member->GetId() : "");
  }
  return ids;
}

// The work of the side-effect macros, made once per request by them.
const prString& SaveTemplateFile(const char* callText, www_MacroHelper* helper);
const prString& RunProgram(const char* callText, www_MacroHelper* helper);

}  // namespace

// Settles the variable names, fills one list for each name, then makes one round for each item of
// the first list. That list alone sets the number of rounds: with "a,b,c" in LIST and "x,y" in
// LIST2, the second variable is empty in the third round. An empty first list gives DEFAULT. The
// variables are not put back afterwards, so they keep the values of the last round.
const prString& QxForEach(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  std::vector<prString> names = CommaNames(a->GetText("VARIABLENAMES"));
  if (names.empty()) {
    names.push_back(a->GetText("VARIABLE"));
    prString second = a->GetText("VARIABLE2");
    if (second.GetSize()) names.push_back(second);
  }
  if (names[0].GetSize() == 0) names[0] = "QX.DBID.P";
  for (const prString& n : names) {
    // A name can come from any of three attributes, so the guard is asked about each. One refusal
    // ends the macro before anything is stored.
    if (!support::MayStore(a.get(), "VARIABLENAMES", n) ||
        !support::MayStore(a.get(), "VARIABLE", n) || !support::MayStore(a.get(), "VARIABLE2", n)) {
      return Emit(helper, prString());
    }
  }
  std::vector<std::vector<prString>> lists(names.size());
  prString iterator = Upper(a->GetString("ITERATOR", ""));
  if (iterator == "LIST") {
    prString list = a->GetText("LIST");
    if (list.GetSize()) {
      lists[0] = support::SplitList(list);
      prString list2 = a->GetText("LIST2");
      if (list2.GetSize() && lists.size() > 1) lists[1] = support::SplitList(list2);
    } else {
      // Read only when LIST is empty. Lists go to variables by position: surplus names are
      // ignored, and a missing item leaves its list empty without shifting the others.
      std::vector<prString> listNames = CommaNames(a->GetText("LISTNAMES"));
      for (std::size_t i = 0; i < listNames.size() && i < lists.size(); ++i) {
        const char* v = session->GetNamedItem(listNames[i], "");
        if (*v) lists[i] = support::SplitList(prString(v));
      }
    }
  } else if (iterator == "DATABASE" || iterator == "SETID") {
    lists[0] = OpenDatabaseIds(session, iterator == "SETID");
  } else if (iterator == "SERVERS") {
    if (core_QDBConnection* connection = core_QDBConnection::mySelf) {
      for (unsigned long i = 0; i < connection->GetServerCount(); ++i) {
        const char* address = connection->GetServerAddress(i);
        lists[0].emplace_back(address ? address : "");
      }
    }
  }
  if (lists[0].empty()) return Emit(helper, a->GetText("DEFAULT"));
  std::size_t n = lists[0].size();
  prString out;
  prString filename = a->GetText("FILENAME");
  if (filename.GetSize()) {
    www_Template file(session, filename);
    prString text = file.Text();
    prString between = a->GetText("IFNOTLAST");
    // This form follows the list's own order and sets none of the qx. items of the text form
    // below. The page budget is asked before each round; once it is exhausted the output made so
    // far is returned.
    for (std::size_t i = 0; i < n && !session->PageBudget().exhausted(); ++i) {
      for (std::size_t v = 0; v < names.size(); ++v)
        session->StoreItem(names[v], ItemOr(lists[v], i));
      www_Template round(session);
      round.SetText(text);
      out += round.Process(true);
      if (i + 1 < n) out += between;
    }
    return Emit(helper, out);
  }
  prString ifFirst = a->GetText("IFFIRST"), ifNotFirst = a->GetText("IFNOTFIRST");
  prString ifLast = a->GetText("IFLAST"), ifNotLast = a->GetText("IFNOTLAST");
  bool ascending = Upper(a->GetString("ORDER", "ASCENDING")) == "ASCENDING";
  for (std::size_t k = 0; k < n && !session->PageBudget().exhausted(); ++k) {
    std::size_t i = ascending ? k : n - 1 - k;
    // The position in the list, not the number of the round: three items in descending order give
    // 2, 1, 0.
    session->StoreItem("qx.iteratornumber", Decimal(i));
    for (std::size_t v = 0; v < names.size(); ++v)
      session->StoreItem(names[v], ItemOr(lists[v], i));
    bool first = k == 0;
    // Last means the last round, which in descending order is position 0. With a single item,
    // first and last both hold.
    bool last = ascending ? i == n - 1 : i == 0;
    session->StoreItem("qx.iffirst", first ? ifFirst : prString());
    session->StoreItem("qx.ifnotfirst", first ? prString() : ifNotFirst);
    session->StoreItem("qx.iflast", last ? ifLast : prString());
    session->StoreItem("qx.ifnotlast", last ? prString() : ifNotLast);
    // Fetched inside the loop and after the stores, so whatever in TEXT depends on the loop's
    // variables is taken with this round's values.
    out += a->GetText("TEXT");
  }
  return Emit(helper, out);
}

// INDEX counts from 0: "a|b|c" with 1 gives "b". The separator is chosen as in SplitList, but the
// item is not URL-decoded. The walk stops at the first empty item, so an index past the end gives
// an empty text.
const prString& QxGetListItem(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString list = a->GetText("LIST");
  if (list.GetSize() == 0) return Emit(helper, prString());
  char separator = std::strchr(list, '|') ? '|' : ',';
  int index = std::atoi(a->GetString("INDEX", "0"));
  if (index < 0) return Emit(helper, prString());
  prString item = list.FirstSubstring(separator);
  for (int i = 0; i < index && item.GetSize(); ++i) item = list.NextSubstring(separator);
  return Emit(helper, item);
}

const prString& QxGetListSize(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString list = a->GetText("LIST");
  // Answered apart, since the sum below would give 1 for an empty text. "a,b,c" has two commas and
  // gives 3.
  if (list.GetSize() == 0) return Emit(helper, prString("0"));
  unsigned long commas = 0;
  for (const char* p = list; *p; ++p) commas += *p == ',';
  return Emit(helper, Decimal(commas + 1));
}

// Walks all the helper groups of the session, not just this one, and lists each group's macros
// under its title.
const prString& QxMacroList(const char*, www_MacroHelper* helper) {
  prString out;
  for (const auto& group : helper->Session()->Helpers()) {
    out += "<H3>";
    out += group->Title();
    out += "</H3>\n<dl compact>\n";
    for (unsigned i = 0; i < group->EntryCount(); ++i) {
      out += "<dt>";
      out += group->Entry(i).Name();
      out += "<dd>";
      out += group->Entry(i).Description();
      out += "\n";
    }
    out += "</dl>";
  }
  return Emit(helper, out);
}

// Works in three steps: test the condition, get the text, mark the preselected items. A false
// condition returns before the file is looked up. FILENAME wins over INCLUSION, and only a file's
// text is processed as a template here. Marking comes last, so it also finds values which that
// processing produced.
const prString& QxInclude(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString selected = a->GetText("SELECTED");
  if (selected.GetSize() == 0) selected = a->GetText("INITIAL");
  prString condition = a->GetText("CONDITION");
  if (condition.GetSize()) {
    prString left = a->GetText("LeftValue");
    prString right = a->GetText("RightVALUE");
    if (Upper(a->GetString("INTERPRET", "NO")) == "YES") right = Interpret(session, right);
    bool result = CompareValues(left, condition, right, a->GetString("TYPE", "STRING"));
    if (CoreDebug > 12) {
      std::fprintf(stderr, "\ncondtion %s %s %s", static_cast<const char*>(left),
                   static_cast<const char*>(condition), static_cast<const char*>(right));
      std::fprintf(stderr, "\ntheResult %d", result ? 1 : 0);
    }
    if (!result) return Emit(helper, prString());
  }
  prString filename = a->GetText("FILENAME");
  prString out;
  if (filename.GetSize() == 0) {
    out = a->GetText("INCLUSION");
    if (out.GetSize() == 0) {
      session->SetError(prString("nothing to include:") + callText, true);
      return Emit(helper, prString());
    }
  } else {
    www_Template file(session, filename);
    if (!file.Found()) {
      TraceMissingInclude(session, filename, callText);
      return Emit(helper, prString());
    }
    out = file.Process(true);
  }
  if (selected.GetSize()) {
    std::string text(out, out.GetSize());
    for (const std::string& item : NonEmptyItems(selected)) PreselectItem(text, item);
    out = prString(text.data(), static_cast<unsigned>(text.size()));
  }
  return Emit(helper, out);
}

const prString& QxAssignBatch(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString filename = a->GetText("FILENAME");
  if (filename.GetSize()) {
    std::string path = FindTemplateFile(session, std::string(filename));
    if (path.empty()) return Emit(helper, prString());
    // When the browser chose the file it may not set protected names through
    // it; a site's own file may, but never a "default." stand-in for one.
    www_Variables loaded;
    // The file is read into a set of its own, so each name can be checked before it reaches the
    // session. A refused name is skipped and the others are still stored.
    loaded.LoadFile(path.c_str(), 0);
    for (const core_ConfigItem* item = loaded.FirstItem(); item; item = loaded.NextItem()) {
      if (support::MayStore(a.get(), "FILENAME", item->GetName())) {
        session->StoreItem(item->GetName(), item->GetValue());
      }
    }
  }
  return Emit(helper, prString());
}

const prString& QxGenerateUrl(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString args;
  prString argsText = a->GetText("ARGS");
  if (argsText.GetSize()) {
    // ARGS is itself written as an attribute list, so it is parsed a second time and turned into
    // query text.
    Attributes parsed(helper->ParseAttributes(argsText));
    args = parsed->ToQueryString();
  }
  prString variables = a->GetText("VARIABLES");
  if (variables.GetSize()) {
    if (args.GetSize()) args += "&";
    for (const prString& name : CommaNames(variables)) {
      args += name;
      args += "=";
      args += session->GetNamedItem(name, "");
      args += "&";
    }
  }
  prString jump = a->GetText("JUMP");
  // The jump target goes through the helper and not as an argument, so it is set before
  // MakeFormUrl is called.
  if (jump.GetSize()) helper->SetJumpTarget(jump);
  return Emit(helper, helper->MakeFormUrl(a->GetText("NEXTFORM"), prString(), args, true));
}

const prString& QxGetState(const char*, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  session->BuildStateTexts(prString());
  prString out;
  const char* number = session->GetItem("qx.usernumber.p");
  if (number) {
    out = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
    out += number;
    out += "\">\n";
  }
  return Emit(helper, out);
}

const prString& QxSave(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  // A page built again (after a fail-over) saves once.
  if (const prString* made = session->SideEffectMade(callText)) return Emit(helper, *made);
  const prString& saved = SaveTemplateFile(callText, helper);
  // Noted whatever the outcome, the empty text of a failed save included.
  session->NoteSideEffect(callText, saved);
  return saved;
}

namespace {

const prString& SaveTemplateFile(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  www_RecordProgress(www_ProgressKind::SaveTemplate, "SaveTemplate(%s)", callText);
  Attributes a(helper->ParseAttributes(callText));
  std::string base(a->GetText("filebase"));
  prString templateName = a->GetText("template");
  std::string root(session->Setting("qx.url_directory.p", ""));
  // Only a plain file base below the configured directory: the base may
  // come from the browser.
  if (root.empty() || !PlainFileBase(base) || templateName.GetSize() == 0) {
    return Emit(helper, prString());
  }
  std::string dir = root + "/download";
  ::mkdir(dir.c_str(), 0700);
  long hours = session->GetItem("qx.save.delete.time", 4L);
  // Anything below 1 hour counts as 1: with 0 the limit would be the present moment, and files
  // saved seconds ago would go.
  DeleteOldFiles(dir, hours < 1 ? 1 : hours);
  www_Template page(session, templateName);
  if (!page.Found()) return Emit(helper, prString());
  prString text = page.Process(true);
  text += "\n";
  std::string file = base + session->GetItem("qx.usernumber.p", "") + ".txt";
  // The user number has been added since the first check, so the whole name is checked again. Base
  // "list" and number 12 give "list12.txt".
  if (!PlainFileBase(file)) return Emit(helper, prString());
  std::string path = dir + "/" + file;
  // O_TRUNC replaces an earlier file of the same name, O_NOFOLLOW makes the open fail on a
  // symbolic link, and 0600 keeps a new file to its owner.
  platform::UniqueFd fd =
      platform::OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!fd) return Emit(helper, prString());
  // A file cut short by a full disk is no download: it goes, and so does the link.
  bool written = platform::WriteAll(fd.get(), static_cast<const char*>(text), text.GetSize()).ok();
  // Close stands first so that it also runs after a failed write, and because some write errors
  // show up only there.
  if (fd.Close() != 0 || !written) {
    ::unlink(path.c_str());
    return Emit(helper, prString());
  }
  return Emit(helper, prString(("/download/" + file).c_str()));
}

}  // namespace

namespace {

[[noreturn]] void ExitAtOnce() {
  // No reply and no state: the daemon starts a new process on the next request.
  std::fflush(stderr);
  // _Exit runs no exit handlers and no static destructors, which is why stderr is flushed by hand
  // first.
  std::_Exit(0);
}

// One action for the whole process, not for a session. It is never null, because SetExitNowAction
// turns null back into ExitAtOnce, so QxExitNow calls it unchecked.
support::ExitNowAction gExitNow = ExitAtOnce;

}  // namespace

void support::SetExitNowAction(ExitNowAction action) { gExitNow = action ? action : ExitAtOnce; }

const prString& QxExitNow(const char*, www_MacroHelper* helper) {
  gExitNow();
  return Emit(helper, prString());
}

const prString& QxBreakPoint(const char*, www_MacroHelper* helper) {
  return Emit(helper, prString("****QX Break Point Call****"));
}

const prString& QxExec(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  // A page built again (after a fail-over) runs the program once.
  if (const prString* made = session->SideEffectMade(callText)) return Emit(helper, *made);
  const prString& output = RunProgram(callText, helper);
  session->NoteSideEffect(callText, output);
  return output;
}

namespace {

const prString& RunProgram(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString name = a->GetText("ProgName");
  prString input = a->GetText("ProgInputData");
  // Declared ahead of the runner, which gets its address when there is no environment, so it
  // outlives the runner.
  core_Config empty;
  www_Environment* env = www_Environment::Instance();
  ProgramRunner runner(name, env ? env->GetConfiguration() : &empty);
  prString output;
  if (!runner.Run(input, output)) {
    session->SetError(runner.ErrorText(), true);
    return Emit(helper, runner.ErrorText());
  }
  return Emit(helper, output);
}

}  // namespace

// Tests whether the stored positions still lead to the stored ids. With positions "0,2" and ids
// "A,C", the list must hold A at 0 and C at 2; the answer is then empty. Otherwise both items are
// cleared and the answer is YES. Empty items also mean YES, so later calls repeat it until both
// are filled again.
const prString& QxDbListChanged(const char*, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  const char* index = session->GetItem("QX.DBINDEX.P", "");
  const char* ids = session->GetItem("QX.DBID.P", "");
  if (!*index || !*ids) return Emit(helper, prString("YES"));
  www_Environment* env = www_Environment::Instance();
  core_DBList* list = env ? env->GetDatabaseList() : nullptr;
  if (!list) return Emit(helper, prString());  // nothing to compare with
  // The ids at the listed positions (from 0), joined with ",".
  std::string joined;
  bool first = true;
  // Any character but a digit separates numbers. strtoul starts on a digit, so it takes at least
  // one character and the loop moves on.
  for (const char* p = index; *p;) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 10);
    p = end;
    // The comma goes in even when a position yields no id, so "0,9" in a short list joins to "A,"
    // and does not equal "A".
    if (!first) joined += ",";
    first = false;
    if (n < list->Count()) {
      core_DBListInfo* info = list->GetDbInfo(n);
      if (info && info->GetId()) joined += info->GetId();
    }
  }
  if (joined == ids) return Emit(helper, prString());
  session->StoreItem("QX.DBINDEX.P", "");
  session->StoreItem("QX.DBID.P", "");
  return Emit(helper, prString("YES"));
}
