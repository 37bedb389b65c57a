// www_FieldIndexHelper.cc: the group's macro table and its paging step.
#include "user/index/www_FieldIndexHelper.h"

#include <strings.h>

#include "coreapi/core_Dictionary.h"
#include "user/index/www_IndexTerms.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Moves the top of an index window before the window is listed. Init acts on actions beginning
// with "FSI": it reads the typed term and the field list, walks a core_Dictionary from the stored
// bottom or top term, and stores the new top term for the listing to start from. WindowSize bounds
// the steps taken backward as well as the number of words listed.
const MacroTableRow kTable[] = {
    {"QX.FSI.LIST", QxFsiList}, {"QX.FSI.TOSEARCH", QxFsiToSearch},
    {"QX.FSI.TOC", QxFsiToc},   {"QX.FSI.COPYTOVARIABLE", QxFsiCopyToVariable},
    {nullptr, nullptr},
};

constexpr long kDefaultWindow = 20;
constexpr long kDefaultWindowMax = 100;

bool StartsWithAt(const prString& text) { return static_cast<const char*>(text)[0] == '@'; }

}  // namespace

www_FieldIndexHelper::www_FieldIndexHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Field Specific Index Macros");
  SetRecordSource("_FSI");
  AddEntries(kTable);
}

long www_FieldIndexHelper::WindowSize() {
  long n = Session()->GetItem("QX.FSI.HOWMANY.P", kDefaultWindow);
  long max = Session()->Setting("www.index.window_max", kDefaultWindowMax);
  // The maximum is raised to 1 before it is applied, so the result stays between 1 and that
  // maximum even when the setting is 0 or negative. With a maximum of 100, a size of 0 gives 1 and
  // 500 gives 100.
  if (max < 1) max = 1;
  if (n < 1) n = 1;
  return n > max ? max : n;
}

prString www_FieldIndexHelper::WindowFields() {
  return www_Variables::UrlDecoded(Session()->GetItem("QX.FSI.FIELDS.P", ""));
}

void www_FieldIndexHelper::Init() {
  www_MacroHelper::Init();
  www_Session* session = Session();
  prString action = session->GetItem("ACTION", "");
  if (action.GetSize() < 3 || strncasecmp(action, "FSI", 3) != 0) return;
  core_Database* db = session->GetDatabaseSet();
  if (!db) return;
  action.UpperCase();
  prString top = session->GetItem("QX.FSI.TERM.P", "");
  www_HyphenateTerm(top);
  prString fields = WindowFields();
  if (action == "FSI.NEXT") {
    core_Dictionary dict(db, fields, "*", session->GetItem("QX.FSI.BOTTOMTERM.P", ""));
    core_DictionaryWord* word = &dict.Next();
    if (word->GetStatus() != 2) {
      // Words beginning with "@" are stepped over backward, never before
      // the first word.
      while (StartsWithAt(word->GetText()) && word->GetStatus() != 1) word = &dict.Prev();
      top = word->GetText();
    } else if (top.GetSize() == 0) {
      // Past the end the window stays where it is.
      top = session->GetItem("QX.FSI.TOPTERM.P", "");
    }
  } else if (action == "FSI.PREVIOUS") {
    // A window's size back; 0 leaves the typed term on top.
    long n = session->GetItem("QX.FSI.HOWMANY.P", kDefaultWindow);
    // Only the upper bound of WindowSize is applied, because its lower bound would turn 0 into 1
    // and move the window.
    if (n > WindowSize()) n = WindowSize();
    core_Dictionary dict(db, fields, "*", session->GetItem("QX.FSI.TOPTERM.P", ""));
    for (long i = 0; i < n; ++i) {
      core_DictionaryWord& word = dict.Prev();
      // The walk ends before this word is taken, so the top stays at the last word reached, or at
      // the typed term when the first step already ends it.
      if (word.GetStatus() == 1) break;
      top = word.GetText();
    }
  }
  session->StoreItem("QX.FSI.TOPTERM.P", top);
}

void www_FieldIndexHelper::ResetForRequest() { www_MacroHelper::ResetForRequest(); }

www_MacroHelper* NewFieldIndexHelper(www_Session* session) {
  return new www_FieldIndexHelper(session);
}
