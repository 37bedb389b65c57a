// www_Thesaurus.cc: the thesaurus macros: a term's definition, the detail of
// a term for the term page, and the permuted word list.
// Terms and notes come from the databases: they are data, escaped in every
// piece of markup written here; the variables hold them as they are (or
// URL-encoded where a list is stored), for the templates to escape.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coreapi/core_Database.h"
#include "coreapi/core_PermutedList.h"
#include "coreapi/core_Term.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_Template.h"
#include "user/search/www_SearchHelper.h"
#include "user/search/www_SearchMacros.h"
#include "user/search/www_TermText.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// The words on a page of the permuted list when the session does not say how many.
constexpr long kDefaultPageWords = 20;
// Used when the setting for the largest page is below 1, and as that setting's default.
constexpr long kMaxPageWords = 200;
// Narrower terms an explode search carries at most.
constexpr std::size_t kMaxExplodeTerms = 200;

std::string Escaped(const std::string& text) {
  prString out = www_EscapeHtml(text);
  return std::string(out, out.GetSize());
}

std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

// The parameter is a copy, so the caller's string keeps its case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

// With encode set, each item is URL-encoded and the separator is not. Without it, items go in
// exactly as they are.
std::string Join(const std::vector<std::string>& items, const char* separator, bool encode) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? separator : "") + (encode ? Encoded(items[i]) : items[i]);
  return out;
}

// Sorted, without duplicates.
std::vector<std::string> SortedUnique(std::vector<std::string> items) {
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Scope notes as HTML: escaped, line ends as "<br>".
std::string NoteHtml(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  // The bound includes the size because a final line end leaves from there: "a" and a line end
  // give "a<br>" and then one empty piece, which ends the loop.
  while (from <= text.size()) {
    std::size_t at = text.find('\n', from);
    // Each line is escaped before its "<br>" is added, so the break stays markup while the note's
    // own characters do not.
    out += Escaped(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    out += "<br>";
    from = at + 1;
  }
  return out;
}

// The session's wish held between 1 and the setting's cap. With a cap of 200, a wish of 500 gives
// 200 and a wish of 0 gives 1.
long PageWords(www_Session* s) {
  long n = s->GetItem("qx.perm.howmany.p", kDefaultPageWords);
  long cap = s->Setting("qx.perm.howmany.max", kMaxPageWords);
  if (cap < 1) cap = kMaxPageWords;
  return std::clamp(n, 1L, cap);
}

}  // namespace

// Looks the massaged term up in the whole database set and writes its descriptive fields one after
// another, each with its label in bold. It stores nothing in the session.
const prString& QxTermDefinition(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  core_Database* db = helper->Session()->GetDatabaseSet();
  if (!db) return Emit(helper, "");
  std::string massaged = term_text::Massage(a->GetString("TERM", ""));
  core_Term term(db, massaged.c_str());
  // The message shows the massaged form, which is what was looked up, and escapes it because it
  // derives from the macro's attribute.
  if (!term.IsThesaurusTerm())
    return Emit(helper, "Unable to find term information for " + Escaped(massaged));
  std::string out;
  for (unsigned long i = 0; i < term.CountDescriptiveFields(); ++i) {
    std::string label = term.GetDescriptiveLabel(i);
    // A field without a label shows its text alone.
    if (!label.empty()) out += "<b>" + Escaped(label) + "</b> ";
    prString text = term.GetDescriptiveField(i).GetAll();
    out += NoteHtml(std::string(text, text.GetSize())) + "<br>";
  }
  // Every field adds at least a "<br>", so the output is empty only for a term with no descriptive
  // fields.
  if (out.empty()) out = "No definition available";
  return Emit(helper, out);
}

// Writes no output on any path; its results are the "qx.term" variables that a page reads
// afterwards. It gathers related, narrower and broader terms from every member database, then
// subheadings level by level, and last the searches built from the term.
const prString& QxTermPrepareDetail(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, "");
  std::string massaged = term_text::Massage(a->GetString("TERM", ""));
  // Stored before the lookup, so the massaged form is available even when the term is not found.
  // The variables below are then left as they were.
  s->StoreItem("qx.term.massaged_term", massaged);
  // This term spans the whole set and serves the subheadings and the searches. The loop below
  // makes a separate one for each member to collect its relations.
  core_Term found(db, massaged.c_str());
  if (!found.IsThesaurusTerm()) return Emit(helper, "");

  std::vector<std::string> related, narrower, broader;
  for (unsigned long m = 0; m < db->Count(); ++m) {
    core_Term term(db->GetMember(m), massaged.c_str());
    // A member that does not know the term adds nothing, while the others still count.
    if (!term.IsThesaurusTerm()) continue;
    for (unsigned long i = 0; i < term.CountRelateds(); ++i) related.push_back(term.GetRelated(i));
    // Tree mode is switched on after the related terms are read and before the narrower and
    // broader ones are counted, so it covers only those two.
    term.SetTree(true);
    for (unsigned long i = 0; i < term.CountNarrowers(); ++i)
      narrower.push_back(term.GetNarrower(i));
    for (unsigned long i = 0; i < term.CountBroaders(); ++i) broader.push_back(term.GetBroader(i));
  }
  // Members can name the same term, hence the merging. The narrower list is kept in a variable of
  // its own because the explode search below needs it again.
  narrower = SortedUnique(std::move(narrower));
  s->StoreItem("qx.term.related_terms", Join(SortedUnique(std::move(related)), "|", true));
  s->StoreItem("qx.term.narrower_terms", Join(narrower, "|", true));
  s->StoreItem("qx.term.broader_terms", Join(SortedUnique(std::move(broader)), "|", true));

  // The first member's information decides how many subheading levels are read. Without a member
  // or its information there are none, and no subheading variable is stored.
  core_DBListInfo* info = db->GetMember(0) ? db->GetMember(0)->GetDatabaseInfo() : nullptr;
  long levels = info ? std::clamp(info->GetNumberOfSubheadingLevels(), 0L, 10L) : 0;
  for (long level = 0; level < levels; ++level) {
    core_Subheadings subs = found.GetSubheadings(static_cast<int>(level));
    // Both lists grow together in each branch below, so position i in one belongs to position i in
    // the other.
    std::vector<std::string> search, display;
    for (unsigned long i = 0; i < subs.Count(); ++i) {
      int type = subs.GetType(i);
      if (type == 1) continue;
      // An entry of type 2 has "NONE" as its search value in place of an abbreviation, but keeps
      // its own name for display.
      if (type == 2) {
        search.push_back("NONE");
        display.push_back(subs.GetName(i));
      } else if ((level == 0 && type == 8) || (level == 1 && type == 16)) {
        search.push_back(subs.GetAbbreviation(i));
        display.push_back(subs.GetName(i));
      }
    }
    // The level is part of the variable's name, as in "qx.term.subheadings.0.search".
    std::string prefix = "qx.term.subheadings." + std::to_string(level);
    s->StoreItem((prefix + ".search").c_str(), Join(search, ",", false));
    s->StoreItem((prefix + ".display").c_str(), Join(display, "|", false));
    core_Subheadings explode = found.GetExplodeSubheadings(static_cast<int>(level));
    std::vector<std::string> esearch, edisplay;
    // Unlike the loop above, this one takes every entry whatever its type.
    for (unsigned long i = 0; i < explode.Count(); ++i) {
      esearch.push_back(explode.GetAbbreviation(i));
      edisplay.push_back(explode.GetName(i));
    }
    prefix = "qx.term.subheadings.explode." + std::to_string(level);
    s->StoreItem((prefix + ".search").c_str(), Join(esearch, ",", false));
    s->StoreItem((prefix + ".display").c_str(), Join(edisplay, ",", false));
  }

  std::string field = found.GetSearchField();
  std::string search = term_text::SearchForm(found.GetTerm());
  s->StoreItem("qx.term.search.p", Encoded(search));
  s->StoreItem("qx.term.searchfield.p", field);
  // The explode search: the term and every term below it, in its field.
  std::string explode = search;
  // The list is sorted, so when there are more than kMaxExplodeTerms narrower terms, the first
  // ones in byte order are used. This bounds the length of the search.
  for (std::size_t i = 0; i < narrower.size() && i < kMaxExplodeTerms; ++i)
    explode += " OR " + term_text::SearchForm(narrower[i]);
  // The parentheses make the field apply to the whole chain of ORs. Forms 'a-' and 'b-' with field
  // XX give "('a-' OR 'b-') in XX", which is encoded as one piece.
  s->StoreItem("qx.term.explode.p", Encoded("(" + explode + ") in " + field));
  return Emit(helper, "");
}

namespace {

// One word's entries of the permuted list.
struct PermutedWord {
  std::string word;
  // Copies of the list's entries, so they stay with the word after the list has moved on.
  std::vector<core_PermutedTerm> terms;
};

// The page of words to show: up to n words from the start that the action
// asks for.
std::vector<PermutedWord> PermutedPage(core_PermutedList& list, www_Session* s,
                                       const std::string& action, const std::string& asked, long n,
                                       bool* matchedFirst) {
  // Returned empty when no starting place is found, and the caller then shows nothing. Every
  // branch below first places the list on a word; the loop at the end reads forward from there.
  std::vector<PermutedWord> page;
  *matchedFirst = false;
  bool placed = false;
  if (action == "PERM.NEXT") {
    std::string bottom = s->GetItem("qx.perm.bottomword.p", "");
    placed = list.LookupWord(bottom.c_str());
    // The page should begin after the last word shown. If the lookup lands on a different word,
    // that word already starts the page and no step is taken. With no word after the bottom one,
    // placed turns false and the page is empty.
    if (placed && bottom == list.GetCurrWord()) placed = list.GetNextWord() != nullptr;
  } else if (action == "PERM.PREVIOUS") {
    std::string top = s->GetItem("qx.perm.topword.p", "");
    placed = list.LookupWord(top.c_str());
    // Goes back a full page from the top word, or fewer words where the list begins, so the first
    // page may overlap the one shown before.
    long back = 0;
    while (placed && back < n && list.GetPrevWord()) ++back;
  } else if (action == "PERM.AGAIN") {
    std::string top = s->GetItem("qx.perm.topword.p", "");
    placed = list.LookupWord(top.c_str());
    // As for a newly asked word, a top word that is not held starts the page one word earlier.
    if (placed && top != list.GetCurrWord()) list.GetPrevWord();
  } else {
    std::string word = term_text::StartWord(asked);
    // A text of blanks alone, or none, has no start word and so no page.
    if (word.empty()) return page;
    placed = list.LookupWord(word.c_str());
    if (placed) {
      std::string found = list.GetCurrWord();
      // The lookup gets the word as typed; only the comparison with the list's word uses this
      // lower-cased form.
      std::string folded = word;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      *matchedFirst = found == folded;
      // A word not held starts the page one word earlier, so that the
      // place where it would stand shows.
      if (!*matchedFirst) list.GetPrevWord();
    }
  }
  if (!placed) return page;
  for (long i = 0; i < n; ++i) {
    PermutedWord w;
    w.word = list.GetCurrWord();
    for (unsigned long t = 0; t < list.CountTerms(); ++t) w.terms.push_back(*list.GetTerm(t));
    page.push_back(std::move(w));
    // The list moves on only when another word is wanted, so a page of one word does not step. The
    // end of the list gives a shorter page.
    if (i + 1 < n && !list.GetNextWord()) break;
  }
  return page;
}

}  // namespace

// Gets a page of words from PermutedPage and shows it either as nested lists or through one or two
// templates. The top and bottom words are stored in the session, and the paging actions of the
// next call start from them.
const prString& QxTermPermutedList(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, "");
  std::string asked = a->GetString("WORD", "");
  std::string termForm = a->GetString("TERMFORM", "thesterm.htm");
  std::string wordTemplate = a->GetString("WORDTEMPLATE", "");
  std::string termTemplate = a->GetString("TERMTEMPLATE", "");
  bool ul = Upper(a->GetString("FORMAT", "DL")) == "UL";
  // Upper-cased to match the names PermutedPage compares with. An empty action means a new lookup
  // of the asked word.
  std::string action = Upper(s->GetItem("qx.perm.ACTION", ""));

  core_PermutedList list(db);
  bool matched = false;
  std::vector<PermutedWord> page = PermutedPage(list, s, action, asked, PageWords(s), &matched);
  // Leaving here keeps the stored top and bottom words, so asking for the next page at the end of
  // the list does not lose the place. It also makes front() and back() below valid.
  if (page.empty()) return Emit(helper, "");
  s->StoreItem("qx.perm.topword.p", page.front().word);
  // Repeats the choice and lower-casing that PermutedPage makes, so that the asked word can be
  // recognised among the words of the page.
  std::string lookedUp = term_text::StartWord(asked);
  for (char& c : lookedUp) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // The term is encoded as a value inside the address, so characters such as "&" in it do not end
  // the parameter.
  auto termUrl = [&](const std::string& term) {
    prString url = helper->MakeFormUrl(termForm.c_str(), "",
                                       ("qx.thesaurus.term.p=" + Encoded(term)).c_str(), true);
    return std::string(url, url.GetSize());
  };
  auto link = [&](const std::string& term) {
    // The address is escaped as a whole on top of the encoding of the term, because it stands in
    // an attribute.
    return "<A HREF=\"" + Escaped(termUrl(term)) + "\">" + Escaped(term) + "</A>";
  };

  std::string out;
  // Naming either template is enough to leave the built-in lists; the template not named then adds
  // nothing.
  if (wordTemplate.empty() && termTemplate.empty()) {
    const char* open = ul ? "<ul>\n" : "<dl>\n";
    const char* close = ul ? "</ul>\n" : "</dl>\n";
    const char* item = ul ? "<li> " : "<dt> ";
    out += open;
    for (const PermutedWord& w : page) {
      // The anchor "word" is set only for a new lookup. A paging action leaves it out even if the
      // asked word is on the page.
      bool here = action.empty() && w.word == lookedUp;
      out += item;
      out += here ? "<A name=\"word\">" + Escaped(w.word) + "</A>" : Escaped(w.word);
      out += "\n";
      out += open;
      for (const core_PermutedTerm& t : w.terms) {
        out += std::string("\n") + item + link(t.GetText());
        // An entry without a cross-reference has an empty text here. The pointer is read directly,
        // so it must not be null.
        if (*t.GetSee()) out += " see " + link(t.GetSee());
      }
      out += close;
    }
    out += close;
  } else {
    prString wordText, termText;
    auto load = [&](const std::string& name, prString* text) {
      // A template that was not named counts as loaded and leaves its text empty, which expand
      // turns into an empty string.
      if (name.empty()) return true;
      *text = helper->LoadTemplateFile(name.c_str(), nullptr, nullptr);
      return helper->LastTemplateFound();
    };
    // Both templates are loaded before the first word is expanded, so a missing one gives the
    // message alone and no partial list.
    if (!load(wordTemplate, &wordText))
      return Emit(helper, "ERROR: unable to create template from file " + Escaped(wordTemplate));
    if (!load(termTemplate, &termText))
      return Emit(helper, "ERROR: unable to create template from file " + Escaped(termTemplate));
    auto expand = [&](const prString& text) {
      if (text.GetSize() == 0) return std::string();
      // Each expansion uses a fresh template object on the same session, so it works with the
      // variables stored just before it.
      www_Template t(s);
      t.SetText(text);
      const prString& r = t.Process(true);
      return std::string(r, r.GetSize());
    };
    for (const PermutedWord& w : page) {
      // Must be stored before the expansion below, since the session is how the word reaches the
      // template.
      s->StoreItem("qx.thesaurus.word", w.word);
      out += expand(wordText);
      bool here = w.word == lookedUp;
      for (const core_PermutedTerm& t : w.terms) {
        // The four variables are replaced for every entry before its template runs. They hold
        // plain text, so a template has to escape what it shows.
        s->StoreItem("qx.thesaurus.term", t.GetText());
        s->StoreItem("qx.thesaurus.xrefterm", t.GetSee());
        s->StoreItem("qx.thesaurus.url", termUrl(t.GetText()));
        s->StoreItem("qx.thesaurus.matchlink", here ? "YES" : "NO");
        out += expand(termText);
      }
    }
  }
  // The next PERM.NEXT looks this word up and starts after it.
  s->StoreItem("qx.perm.bottomword.p", page.back().word);
  return Emit(helper, out);
}
