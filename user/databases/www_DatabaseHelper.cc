// www_DatabaseHelper.cc: opening the selection, the database array, and
// the group's table. The macros themselves are in www_DatabaseMacros.cc.
#include "user/databases/www_DatabaseHelper.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_Search.h"
#include "user/databases/www_DatabaseInit.h"
#include "user/databases/www_DatabaseMacros.h"
#include "user/session/www_Environment.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

namespace {

// Opens the reader's choice, or what a criteria text selects, as one database object held for
// reuse. GetDatabase drives this: it tries OpenSelectedDatabases, then OpenByCriteria, initialises
// the result, writes messages and defaults to the session and checks the selection in until Close
// undoes it. BuildDatabaseArray and SetMembers walk the database list and share array_, with
// filled_ and filled_for_ telling which question it answers, so a build for another key replaces
// the earlier answer.
constexpr unsigned long kUnknownCount = 4294967295ul;

const char kContinueText[] =
    "  You can continue to work with the remaining database(s) you have selected.";

// The pieces of a comma list as they stand (empty pieces kept).
std::vector<std::string> Pieces(const std::string& list) {
  // An empty list gives one empty piece, and "A,,B" gives "A", "" and "B". Blanks are left for the
  // caller to trim.
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t comma = list.find(',', pos);
    out.push_back(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  // A text of blanks alone must return here, because substr below would throw on npos.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool DigitAt(const char* text, std::size_t i) {
  return text && std::strlen(text) > i && std::isdigit(static_cast<unsigned char>(text[i]));
}

// Only what a list of set identifiers can hold: a value from the session
// is put between quotes into a criteria text, which it must not leave.
std::string SetIdentifierText(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Commas and parentheses pass because BuildDatabaseArray reads them; a quote or equals sign is
    // dropped, so AB"C=1 becomes ABC1. The loop stops before the terminating zero, which strchr
    // would otherwise match.
    if (std::isalnum(c) || std::strchr("-_.,() ", c)) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// Reads one pair per round and returns the first whose name matches, ignoring case, even if its
// value is empty. Blanks may not stand around the equals sign: in SETID = X the name ends at the
// blank and the value is "".
std::string CriteriaValue(const std::string& criteria, const char* name) {
  std::size_t i = 0, n = criteria.size();
  while (i < n) {
    while (i < n && (criteria[i] == ' ' || criteria[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < n && criteria[i] != '=' && criteria[i] != ' ' && criteria[i] != '\t') ++i;
    std::string key = criteria.substr(start, i - start);
    std::string value;
    if (i < n && criteria[i] == '=') {
      ++i;
      if (i < n && criteria[i] == '"') {
        // A quoted value may hold blanks: SETID="AB, CD" SEARCH=x gives AB, CD. Without a closing
        // quote the value runs to the end of the text.
        std::size_t close = criteria.find('"', i + 1);
        if (close == std::string::npos) close = n;
        value = criteria.substr(i + 1, close - i - 1);
        i = close < n ? close + 1 : n;
      } else {
        std::size_t end = i;
        while (end < n && criteria[end] != ' ' && criteria[end] != '\t') ++end;
        value = criteria.substr(i, end - i);
        i = end;
      }
    }
    if (!key.empty() && strcasecmp(key.c_str(), name) == 0) return value;
    if (i == start) ++i;
  }
  return "";
}

www_DatabaseHelper::www_DatabaseHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Database List & Database Macros");
  AddEntries(DatabaseMacroTable());
}

// Close calls into the session, so the session must outlive a helper that still holds a selection.
www_DatabaseHelper::~www_DatabaseHelper() { Close(); }

core_DBList* www_DatabaseHelper::List() {
  www_Environment* env = www_Environment::Instance();
  return env ? env->GetDatabaseList() : nullptr;
}

prString www_DatabaseHelper::DisplayName(const core_DBListInfo* info) {
  if (!info) return prString();
  const char* coverage = info->GetCoverageMessage();
  if (coverage && *coverage) return prString(coverage);
  prString name(info->GetName());
  const char* dates = info->GetDatesCovered();
  if (dates && *dates) name += prString(" (") + dates + ")";
  return name;
}

bool www_DatabaseHelper::Listed(const core_DBListInfo* info) const {
  return Listed(info, Session()->GetItem("www_ConnShowPseudoMem", 0L));
}

// showPseudo switches between two views. At 0, entries with "L05" are left out and those with an
// identifier list stay; at other values it is the reverse. Types above 6 and hidden entries are
// out in both.
bool www_DatabaseHelper::Listed(const core_DBListInfo* info, long showPseudo) {
  if (!info || info->GetType() > 6 || info->IsHideFromDBList()) return false;
  if (info->GetItem("L05") && showPseudo == 0) return false;
  const char* idList = info->GetIdList();
  if (idList && *idList && showPseudo != 0) return false;
  return true;
}

void www_DatabaseHelper::Close() {
  if (db_) {
    // The helpers' answers go first, while the database they may rest on still exists. The
    // check-out pairs with ShareCheckIn at the end of GetDatabase and has to precede the delete.
    Session()->ClearHelperAnswers();
    db_->ShareCheckOut();
    delete db_;
    db_ = nullptr;
  }
  array_.RemoveAll();
  filled_ = false;
  filled_for_.clear();
}

core_Database* www_DatabaseHelper::GetDatabase() {
  www_Session* session = Session();
  www_ServerLink* link = session->ServerLink();
  if (session->HasError() && link && link->ErrorText().GetSize()) return nullptr;
  if (db_) {
    if (db_->IsOnline()) return db_;
    // An offline selection is released before another is opened. This also empties array_, so a
    // reference returned by BuildDatabaseArray or SetMembers may lose its content across a call to
    // GetDatabase.
    Close();
    if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  }
  core_DBList* list = List();
  if (list && *session->GetItem("qx.database.sortgroup.p", ""))
    list->SetGroupDatabaseSort(core_GroupDatabase::DescendingDateInSetOrder);

  core_Database* db = OpenSelectedDatabases();
  if (!db) {
    std::string criteria = session->GetItem("QX.AVAIL.DBS.CRITERIA", "");
    std::string setid = SetIdentifierText(session->GetItem("QX.SETID.P", ""));
    // The set identifier counts only when no criteria is stored. AB,CD becomes setid="AB,CD",
    // which the lookup of SETID finds because names are compared without case.
    if (criteria.empty() && !setid.empty()) criteria = "setid=\"" + setid + "\"";
    if (!criteria.empty()) db = OpenByCriteria(prString(criteria.c_str()));
  }
  link = session->ServerLink();
  if (!db) {
    prString reason;
    // The link's text is preferred to the pending core error. With neither, null is returned and
    // no error is set here.
    if (link && link->ErrorText().GetSize()) {
      reason = link->ErrorText();
    } else if (core_ErrorPending()) {
      reason = prString("Database Not Openned. Reason: ") + core_ErrorText();
    }
    if (reason.GetSize()) {
      session->SetError(reason, true);
      session->StoreItem("qx.message.p", static_cast<const char*>(reason));
    }
    return nullptr;
  }
  // A database is open although the link holds an error text. If that is not yet reported, the
  // message is stored with the continue text and the session's error is set to an empty text;
  // otherwise the link's text becomes the session's error.
  if (link && link->ErrorText().GetSize()) {
    if (!link->Reported()) {
      prString text = link->ErrorText() + kContinueText;
      session->StoreItem("QX.ERROR_MESSAGE", static_cast<const char*>(text));
      link->AddErrorText(prString());
      session->SetError(prString(), true);
      session->StoreItem("qx.message.p", static_cast<const char*>(text));
    } else {
      session->SetError(link->ErrorText(), true);
    }
  }
  // Type 2 holds several databases: initialisation is done per member, and one member marked
  // "isupdate" marks the whole selection.
  if (db->GetType() == 2) {
    bool update = false;
    for (unsigned long i = 0; i < db->Count(); ++i) {
      core_Database* member = db->GetMember(i);
      InitializeDatabase(member, session);
      if (member && prString(member->GetDatabaseInfo()->GetItem("isupdate", "")) == "1")
        update = true;
    }
    if (update) db->GetDatabaseInfo()->StoreItem("isupdate", "1");
  } else {
    InitializeDatabase(db, session);
  }
  db_ = db;
  const char* charset = db->GetDatabaseInfo()->GetItem("C00.ALL", "");
  if (*charset) session->StoreItem("QX.DATABASE.CHARSET", charset);

  core_FieldTable table(db);
  table.ClearContext();
  // Becomes a list such as "TI, AB". If no field qualifies, the session item keeps its earlier
  // value.
  std::string fields;
  for (unsigned long i = 0; i < table.GetCount(); ++i) {
    core_Field* f = table.Skipto(i);
    if (!f || f->GetFieldType() != 0 || !f->IsSearchable()) continue;
    bool wanted = f->IsFieldSet() || f->GetIndexType() == 1 || f->GetIndexType() == 3 ||
                  (!f->IsFocusItem() && f->IsDisplayableIndex());
    if (!wanted) continue;
    fields += (fields.empty() ? "" : ", ") + std::string(f->GetShortName());
  }
  if (!fields.empty()) session->StoreItem("qx.search.default.fields.p", fields.c_str());
  db->ShareCheckIn();
  return db;
}

core_Database* www_DatabaseHelper::OpenSelectedDatabases() {
  www_Session* session = Session();
  if (!session->EnsureLogin()) return nullptr;
  core_DBList* list = List();
  if (!list) return nullptr;
  std::string ids =
      static_cast<const char*>(www_Variables::UrlDecoded(session->GetItem("QX.DBID.P", "")));
  std::string positions = session->GetItem("qx.dbindex.p", "");
  // Stored positions take precedence over the identifiers. Without them they are looked up and
  // stored for later calls; if the lookup finds none either, CreateDB gets the identifiers as they
  // stand.
  if (positions.empty()) {
    positions = static_cast<const char*>(list->LocateMultipleDBs(ids.c_str()));
    session->StoreItem("qx.dbindex.p", positions.c_str());
  }
  core_Database* db =
      positions.empty() ? list->CreateDB(ids.c_str()) : list->CreateMultipleDBs(positions.c_str());
  if (!db) {
    session->StoreItem("QX.DBID.P", "");
    return nullptr;
  }
  const char* removed = db->GetDatabaseInfo()->GetItem("qx.remove.dbs", "");
  // Identifiers reported as removed are taken out of the stored choice, comparing without outer
  // blanks: "A, B,C" with "B" removed becomes "A,C".
  if (*removed) {
    std::vector<std::string> gone = Pieces(removed);
    std::string kept;
    for (const std::string& id : Pieces(ids)) {
      bool failed = false;
      for (const std::string& g : gone) failed = failed || Trim(g) == Trim(id);
      if (failed) continue;
      kept += (kept.empty() ? "" : ",") + id;
    }
    ids = kept;
    session->StoreItem("QX.DBID.P", ids.c_str());
  }
  if (db->GetType() == 2) {
    db->GetDatabaseInfo()->StoreItem("L01", ids.c_str());
    if (db->Count() == 0) {
      delete db;
      return nullptr;
    }
  }
  return db;
}

core_Database* www_DatabaseHelper::OpenByCriteria(const prString& criteria) {
  www_Session* session = Session();
  if (!session->EnsureLogin()) return nullptr;
  core_DBList* list = List();
  if (!list) return nullptr;
  prStringArray& found = BuildDatabaseArray(criteria, false);
  prStringArray ids;
  // Sorts a copy, because array_ must stay the answer for its key. Sorting and removing duplicates
  // give one joined text for the same databases, whatever order they were found in.
  for (std::size_t i = 0; i < found.Count(); ++i) ids.Add(found[i]);
  ids.Sort();
  ids.RemoveDuplicates();
  prString joined = ids.Join(',');
  if (joined.GetSize() == 0) return nullptr;
  core_Database* db = list->CreateDB(joined);
  if (!db) return nullptr;
  if (db->GetType() == 2) {
    db->GetDatabaseInfo()->StoreItem("L01", joined);
    if (db->Count() == 0) {
      delete db;
      return nullptr;
    }
  }
  session->StoreItem("QX.DBID.P", joined);
  return db;
}

prStringArray& www_DatabaseHelper::BuildDatabaseArray(const prString& criteriaText,
                                                      bool withCounts) {
  std::string criteria(criteriaText, criteriaText.GetSize());
  // The prefix separates answers with counts from plain identifiers, and both from the "M:"
  // answers of SetMembers.
  std::string key = (withCounts ? "C:" : "I:") + criteria;
  if (filled_ && filled_for_ == key) return array_;
  array_.RemoveAll();
  // Marked as filled before the login, so after a failed login the empty answer is returned again
  // until Close or a build for another key.
  filled_ = true;
  filled_for_ = key;
  www_Session* session = Session();
  if (!session->EnsureLogin()) return array_;
  core_DBList* list = List();
  if (!list) return array_;
  unsigned long n = list->Count();
  std::string setids = CriteriaValue(criteria, "SETID");
  if (!setids.empty()) {
    for (const std::string& piece : Pieces(setids)) {
      std::string setid = Trim(piece);
      long limit = -1;  // unlimited
      std::size_t open = setid.find('(');
      // "AB" keeps -1 and "AB(2)" gives 2. A text atol cannot read, as in "AB(x)", gives 0, which
      // selects nothing.
      if (open != std::string::npos) {
        std::size_t close = setid.find(')', open);
        limit = std::atol(
            setid
                .substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1)
                .c_str());
        setid = Trim(setid.substr(0, open));
      }
      bool found = false;
      long count = limit;
      // For "AB" the walk ends at the first listed entry of the set, added if it is current. For
      // "AB(2)" it passes over entries that are not current and stops at the first that is.
      for (unsigned long i = 0; i < n && !found && count != 0; ++i) {
        core_DBListInfo* info = list->GetDbInfo(i);
        if (!Listed(info) || setid != info->GetSetid()) continue;
        bool current = info->GetItem(":52") || (info->GetType() < 2 && DigitAt(info->GetId(), 3));
        if (current) {
          array_.Add(prString(info->GetId()));
          if (count > 0) --count;
          found = true;
        }
        if (limit < 0) break;
        if (current) break;
      }
      // The second pass runs for a positive limit when the set had no current entry.
      if (found || limit <= 0) continue;
      for (unsigned long i = 0; i < n; ++i) {
        core_DBListInfo* info = list->GetDbInfo(i);
        if (!Listed(info) || setid != info->GetSetid() || info->GetItem(":52")) continue;
        if (info->GetType() < 6 && DigitAt(info->GetSetid(), 3)) continue;
        array_.Add(prString(info->GetId()));
      }
    }
    return array_;
  }
  std::string search = CriteriaValue(criteria, "SEARCH");
  // A text without SEARCH is itself the search. An empty criteria selects the listed databases
  // without opening them, with a count of 1.
  if (search.empty()) search = criteria;
  for (unsigned long i = 0; i < n; ++i) {
    core_DBListInfo* info = list->GetDbInfo(i);
    if (!Listed(info)) continue;
    unsigned long count = 1;
    if (!search.empty()) {
      std::unique_ptr<core_Database> db(list->CreateDB(info->GetId()));
      if (!db) {
        // A database that cannot be opened counts as having no hits. The reset keeps this error
        // from being given later by GetDatabase as its reason.
        core_ErrorReset();
        count = 0;
      } else {
        db->ShareCheckIn();
        core_Search counting(db.get(), search.c_str());
        count = counting.CountRecords();
        db->ShareCheckOut();
      }
    }
    if (count == 0) continue;
    if (!withCounts) {
      array_.Add(prString(info->GetId()));
      continue;
    }
    char head[48];
    // An unknown count is still listed, but its ten zeros sort it like no hits. Otherwise 42 hits
    // at position 7 give "0000000042", "@7" and the identifier on three lines; the zero padding
    // makes text order follow number order.
    if (count == kUnknownCount) {
      std::snprintf(head, sizeof head, "0000000000\n@%lu\n", i);
    } else {
      std::snprintf(head, sizeof head, "%10.10lu\n@%lu\n", count, i);
    }
    array_.Add(prString(head) + info->GetId());
  }
  return array_;
}

// Does not ask Listed, so hidden and pseudo entries are included. A set named twice adds its
// entries twice.
prStringArray& www_DatabaseHelper::SetMembers(const prString& criteriaText) {
  std::string criteria(criteriaText, criteriaText.GetSize());
  std::string key = "M:" + criteria;
  if (filled_ && filled_for_ == key) return array_;
  array_.RemoveAll();
  filled_ = true;
  filled_for_ = key;
  if (!Session()->EnsureLogin()) return array_;
  core_DBList* list = List();
  if (!list) return array_;
  unsigned long n = list->Count();
  for (const std::string& piece : Pieces(CriteriaValue(criteria, "SETID"))) {
    std::string setid = Trim(piece);
    for (unsigned long i = 0; i < n; ++i) {
      core_DBListInfo* info = list->GetDbInfo(i);
      if (info && setid == info->GetSetid()) array_.Add(prString(info->GetId()));
    }
  }
  return array_;
}

www_MacroHelper* NewDatabaseHelper(www_Session* session) { return new www_DatabaseHelper(session); }
