// www_PermutedIndex.cc: the subject lists over the thesaurus databases.
// Terms come from the databases: every piece of them is escaped here.
#include "user/search/www_PermutedIndex.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_PermutedList.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_MacroHelper.h"
#include "user/search/www_TermText.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Builds an HTML page of index words from the thesaurus databases, with the terms of each word as
// links. Both macros run SubjectList, which picks the databases, places a core_PermutedList on a
// starting word and writes up to a page of words from there. The first and last word shown are
// stored in the session, and the next request's action moves on from them. The two macros differ
// in their default form, their action item and what a link carries.
constexpr long kMaxPageWords = 200;

std::string Escaped(const std::string& text) {
  prString out = www_EscapeHtml(text);
  return std::string(out, out.GetSize());
}

std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

// Returns a reference to the helper's own output string, so the text lives on after the local one
// is gone.
const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

// The identifiers of the list's databases that have a thesaurus, kept in
// "qx.thes.dbids.p" once found. The list's entries know it without opening.
std::string ThesaurusDatabases(www_Session* s, core_DBList* list) {
  std::string ids = s->GetItem("qx.thes.dbids.p", "");
  // An empty result looks the same as one not yet worked out, so without a thesaurus database the
  // list is scanned again each time.
  if (!ids.empty()) return ids;
  for (unsigned long i = 0; i < list->Count(); ++i) {
    core_DBListInfo* info = list->GetDbInfo(i);
    if (!info || !info->HasThesaurus()) continue;
    // Joins with commas and none in front: "A", then "A,B".
    ids += (ids.empty() ? "" : ",") + std::string(info->GetId());
  }
  s->StoreItem("qx.thes.dbids.p", ids);
  return ids;
}

const prString& SubjectList(const char* callText, www_MacroHelper* helper, bool hyper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  if (!s->EnsureLogin()) return Emit(helper, "");
  core_DBList* list = www_DatabaseHelper::List();
  if (!list) return Emit(helper, "");
  std::string thesaurus = ThesaurusDatabases(s, list);
  const char* chosen = s->GetItem("qx.dbid.p");
  // A stored choice wins even when it is empty, and then nothing is listed; the thesaurus
  // databases are used when the item is absent.
  std::string ids = chosen ? chosen : thesaurus;
  if (ids.empty()) return Emit(helper, "");
  std::unique_ptr<core_Database> db(list->CreateDB(ids.c_str()));
  if (!db) {
    // The failure is answered with empty output, so the error it left is cleared.
    core_ErrorReset();
    return Emit(helper, "");
  }
  if (db->Count() == 0) return Emit(helper, "");
  // Paired with ShareCheckOut at the end; a return added between the two would have to check out
  // as well.
  db->ShareCheckIn();

  std::string form = a->GetString("SEARCHFORM", hyper ? "srchbild.htm" : "search.htm");
  std::string action = s->GetItem(hyper ? "qx.perm.action" : "qx.perm.ACTION", "");
  for (char& c : action) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order. By
  // default 20 words are shown, and a request for 500 gives 200.
  long n = std::clamp(s->GetItem("qx.perm.howmany.p", 20L), 1L,
                      std::max(1L, s->Setting("qx.perm.howmany.max", kMaxPageWords)));

  core_PermutedList perm(db.get());
  // Tells whether perm stands on a word; if not, the output is empty and the stored top and bottom
  // words stay as they were.
  bool placed = false;
  if (action == "PERM.NEXT") {
    std::string bottom = s->GetItem("qx.perm.bottomword.p", "");
    placed = perm.LookupWord(bottom.c_str());
    // Steps on only when the lookup landed on the old bottom word itself; on any other word the
    // page starts right there. No further word means no page.
    if (placed && bottom == perm.GetCurrWord()) placed = perm.GetNextWord() != nullptr;
  } else if (action == "PERM.PREVIOUS") {
    placed = perm.LookupWord(s->GetItem("qx.perm.topword.p", ""));
    // Goes back a full page from the old top word, or fewer words when the beginning comes first.
    long back = 0;
    while (placed && back < n && perm.GetPrevWord()) ++back;
  } else if (action == "PERM.AGAIN") {
    std::string top = s->GetItem("qx.perm.topword.p", "");
    placed = perm.LookupWord(top.c_str());
    // When the old top word is not met exactly, the page starts one word earlier.
    if (placed && top != perm.GetCurrWord()) perm.GetPrevWord();
  } else {
    placed = perm.LookupWord(a->GetString("WORD", ""));
    // Puts one word before the one found, as context; at the start of the index the position just
    // stays.
    if (placed) perm.GetPrevWord();
  }
  std::string out;
  if (placed) {
    out = "<UL>\n";
    std::string first, last;
    for (long i = 0; i < n; ++i) {
      std::string word = perm.GetCurrWord();
      if (first.empty()) first = word;
      last = word;
      out += "<LI>" + Escaped(word) + "<UL>\n";
      for (unsigned long t = 0; t < perm.CountTerms(); ++t) {
        const core_PermutedTerm* term = perm.GetTerm(t);
        core_Database* holder = term->GetDatabase();
        std::string url, label = term->GetText();
        if (hyper) {
          // The link carries an EXPLODE search for the term. It is built from the raw label,
          // because the escaping for HTML comes later.
          prString u = helper->MakeFormUrl(
              form.c_str(), "", ("qx.search.term1.p=" + Encoded("EXPLODE " + label + "\n")).c_str(),
              true);
          url = std::string(u, u.GetSize());
        } else {
          // Here the link selects the database that holds the term, and the label names it;
          // without a holder both are left out.
          std::string id = holder ? holder->GetId() : "";
          prString u = helper->MakeFormUrl(form.c_str(), id.c_str(), "", true);
          url = std::string(u, u.GetSize());
          if (holder)
            label += " (" +
                     std::string(www_DatabaseHelper::DisplayName(holder->GetDatabaseInfo())) + ")";
        }
        // The URL is escaped as well as the label, since it stands inside a quoted attribute.
        out += "\n<LI><A HREF=\"" + Escaped(url) + "\">" + Escaped(label) + "</A>";
      }
      out += "</UL>";
      // The last round does not move on, so perm never steps past the page; running out of words
      // ends the list early, with its inner list already closed.
      if (i + 1 < n && !perm.GetNextWord()) break;
    }
    out += "\n</UL>\n";
    s->StoreItem("qx.perm.topword.p", first);
    s->StoreItem("qx.perm.bottomword.p", last);
  }
  db->ShareCheckOut();
  return Emit(helper, out);
}

}  // namespace

// The form of the macro whose links select the term's database.
const prString& QxDatabaseSubjectList(const char* callText, www_MacroHelper* helper) {
  return SubjectList(callText, helper, false);
}

// The form of the macro whose links start a search for the term.
const prString& QxDatabaseHyperSubjectList(const char* callText, www_MacroHelper* helper) {
  return SubjectList(callText, helper, true);
}
