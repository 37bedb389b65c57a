// www_SearchRun.cc: running the current search and reporting its count or
// its error to the templates.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Debug.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_SearchHistory.h"
#include "user/macro/www_HtmlText.h"
#include "user/search/www_SearchHelper.h"
#include "user/search/www_SearchText.h"
#include "user/session/www_Session.h"

namespace {

// Runs the search named by the session's variables and publishes its outcome for the templates.
// RunSearch builds a key from the selection's members and the resolved text; when it matches the
// previous key, the kept search is moved to the newly opened selection and its old report stored
// again. Otherwise the search runs and a fresh report is made from its count or its parse error.
// QxRecordSearch is the macro's way in.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// False when the text ends in " in " + something that is no short name of a
// field of the database.
bool FieldLimitKnown(core_Database* db, const std::string& text) {
  std::size_t at = text.find(" in ");
  if (at == std::string::npos) at = text.find(" IN ");
  // Texts without a field limit, or with nothing after it, count as known.
  if (at == std::string::npos || at + 4 >= text.size()) return true;
  std::string rest = text.substr(at + 4);
  if (rest.size() >= 2 && rest[rest.size() - 2] == ')') rest.resize(rest.size() - 2);
  rest = Upper(rest);
  for (unsigned long m = 0; m < db->Count(); ++m) {
    core_FieldTable table(db->GetMember(m));
    table.ClearContext();
    for (unsigned long i = 0; i < table.GetCount(); ++i) {
      core_Field* f = table.Skipto(i);
      // One member that has the field is enough.
      if (f && Upper(f->GetShortName()) == rest) return true;
    }
  }
  return false;
}

// The key of a search: the members it runs over and its text with its
// references resolved, so that a history that changed under "#n" runs it
// again.
std::string KeyOf(core_Database* db, const std::string& text) {
  std::string key;
  for (unsigned long m = 0; m < db->Count(); ++m) {
    core_Database* member = db->GetMember(m);
    // With members A and B and the text "cats" the key is "A,B,", a line break and "cats".
    key += std::string(member ? member->GetId() : "") + ",";
  }
  core_SearchHistory* history = core_SearchHistory::Current();
  key += "\n" + (history ? history->Resolve(text, 0) : text);
  return key;
}

}  // namespace

core_Search* www_SearchHelper::RunSearch() {
  www_Session* s = Session();
  // Must precede KeyOf, which resolves references through the current history.
  if (!built_) BuildHistory(www_HistoryListNames(), false);
  std::string text = search_text::Decoded(s->GetItem("QX.SEARCH.VALUE.P", ""));
  std::string friendly = search_text::Decoded(s->GetItem("qx.sefriendly.p", ""));
  if (text.empty()) return nullptr;
  core_Database* db = s->GetDatabaseSet();
  if (!db) return nullptr;
  const char* only = s->GetItem("qx.search.dbid", "");
  if (*only) {
    // An identifier that is not in the selection is ignored, and the whole selection is searched.
    if (core_Database* member = db->FindMember(only)) db = member;
  }

  std::string key = KeyOf(db, text);
  // Rebind is tried only when the key is equal; if it fails, the search runs again in full.
  if (current_ && key == currentKey_ && current_->Rebind(db)) {
    search_text::Store(s, report_);
    return current_.get();
  }

  auto started = std::chrono::steady_clock::now();
  if (!current_) {
    current_ = std::make_unique<core_Search>(db, text.c_str(), friendly.c_str());
  } else {
    if (current_->GetDatabase() != db) current_->SetDatabase(db);
    current_->SetSearch(text.c_str(), friendly.c_str());
  }
  current_->SetHistory(nullptr);
  // Set whatever the outcome, so a text with a parse error is not run again either; its report is
  // repeated.
  currentKey_ = key;
  current_->Run();

  search_text::Report& report = report_;
  report = search_text::Report();
  core_SearchError* error = current_->GetParseError();
  if (!error) {
    unsigned long count = current_->CountRecords();
    report.count = count;
    // An unknown count is not good, just like 0, and in both cases raw keeps the text.
    report.good = count != 0 && count != core_RecordArray::kUnknownCount;
    report.raw = report.good ? "" : text;
    report.html = static_cast<const char*>(www_EscapeHtml(text));
    if (CoreDebug) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
      std::fprintf(stderr, "\nSearch Time = %lu", static_cast<unsigned long>(ms));
    }
  } else {
    report.message = error->GetText();
    report.html = search_text::MarkSpan(text, error->GetStart(), error->GetLength());
    // An unknown field name replaces the raw text with a plain explanation, while html still marks
    // the faulty span.
    report.raw = FieldLimitKnown(db, text) ? text : "Not a valid field in the database";
  }
  search_text::Store(s, report);
  return current_.get();
}

const prString& QxRecordSearch(const char* /*callText*/, www_MacroHelper* helper) {
  auto* self = static_cast<www_SearchHelper*>(helper);
  core_Search* search = self->RunSearch();
  helper->Output() = search ? search->GetSearch() : "";
  return helper->Output();
}
