// www_FieldTableHelper.cc: the field-table macros and the field families.
// Field names come from the databases: in the option elements written here
// they are escaped; the item variables hold them as they are.
#include "user/databases/www_FieldTableHelper.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Dictionary.h"
#include "coreapi/core_FieldTable.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

namespace {

using support::Attributes;
using support::Emit;
using support::Upper;
using Entry = www_FieldTableHelper::Entry;
using Family = www_FieldTableHelper::Family;

// Answers macros about the fields of the session's selected databases, in two ways. The list
// macros look up criteria in a core_FieldTable made for each call and write names, option elements
// or session variables. The family macros work from lists kept in the helper: BuildFamilies groups
// the members by set id and marks the fields several families share, and FamilyForEach filters the
// result. FamilyForEach builds the lists only when none exist, so after a change of selection it
// is QX.FIELD.BUILDLIST that renews them.
www_FieldTableHelper* Self(www_MacroHelper* helper) {
  return static_cast<www_FieldTableHelper*>(helper);
}

prString Str(const std::string& s) { return prString(s.data(), static_cast<unsigned>(s.size())); }

// Takes yes in any case and nothing else: null, y and 1 count as no, unlike in ExpandFields.
bool YesNoCase(const char* text) { return text && strcasecmp(text, "yes") == 0; }

// "ExpandFields": yes for "YES", "Y" or "1" (upper-cased).
bool ExpandFields(www_MacroAttributes* a) {
  prString v = Upper(a->GetString("ExpandFields", "NO"));
  return v == "YES" || v == "Y" || v == "1";
}

// Raises the first letter and each one after white space and lowers the rest: PUBLICATION YEAR
// becomes Publication Year, CO-AUTHOR becomes Co-author. The cast to unsigned char is required,
// since toupper and tolower are undefined for the negative values a char above 127 can have.
std::string MixedCase(const std::string& text) {
  std::string out = text;
  bool start = true;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
    start = std::isspace(u) != 0;
  }
  return out;
}

// FORMAT "SHORT", "LONG" or "BOTH" (upper-cased), DISPLAYCASE "MIXED" or
// as stored; any other FORMAT gives no text.
std::string FormattedName(const core_Field& f, const prString& format,
                          const prString& displayCase) {
  // Only the long name changes case. With MIXED and BOTH, a field PY stored as PUBLICATION YEAR
  // gives PY-Publication Year.
  std::string longName = f.GetLongName();
  if (displayCase == "MIXED") longName = MixedCase(longName);
  if (format == "SHORT") return f.GetShortName();
  if (format == "LONG") return longName;
  if (format == "BOTH") return std::string(f.GetShortName()) + "-" + longName;
  return "";
}

// Decides what a sorting list may offer: FieldList and MakeList drop fields that fail this test
// when SORTLIST is on.
bool PlainField(const core_Field& f) { return !f.IsFieldSet() && f.GetFieldType() == 0; }

// The short name, with ",d" (PY, UD) or ",a" after it when appendOrder.
std::string SortValue(const core_Field& f, bool appendOrder) {
  std::string v = f.GetShortName();
  if (appendOrder) v += (v == "PY" || v == "UD") ? ",d" : ",a";
  return v;
}

// Takes the first source that is not empty: the custom text, the member list, then the field's own
// name. The last step keeps a field without members from giving empty criteria, which Lookup would
// take as all fields.
std::string MemberCriteria(const core_Field& f) {
  if (*f.GetCustomMemberText()) return f.GetCustomMemberText();
  if (*f.GetMemberList()) return f.GetMemberList();
  return f.GetShortName();
}

void StoreItem(www_Session* session, const core_Field& f) {
  session->StoreItem("qx.field.list.item.shortname", f.GetShortName());
  session->StoreItem("qx.field.list.item.longname", f.GetLongName());
}

prString ExpandText(www_Session* session, const prString& text) {
  if (text.GetSize() == 0) return prString();
  www_Template t(session);
  t.SetText(text);
  return t.Process(true);
}

// May give null, so every caller tests the result before building a table or dictionary on it.
core_Database* Selection(www_MacroHelper* helper) { return helper->Session()->GetDatabaseSet(); }

const prString& RangeSearchable(const char*, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  core_FieldTable table(db);
  table.ClearContext();
  std::string out;
  for (unsigned long i = 0; i < table.GetCount(); ++i) {
    core_Field* f = table.Skipto(i);
    if (f && f->IsRangeSearchable())
      out += (out.empty() ? "" : ",") + std::string(f->GetShortName());
  }
  return Emit(helper, Str(out));
}

const prString& LimitFields(const char*, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  core_FieldTable table(db);
  table.ClearContext();
  std::string out;
  for (unsigned long i = 0; i < table.GetCount(); ++i) {
    core_Field* f = table.Skipto(i);
    // BuildFamilies sets its limit flag by other rules, so this macro and LIMITFIELDSONLY need not
    // agree on a field.
    if (f && f->IsFocusItem() && f->GetIndexType() != 0)
      out += (out.empty() ? "" : ",") + std::string(f->GetShortName());
  }
  return Emit(helper, Str(out));
}

const prString& FieldNames(const char* callText, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  std::string fields = a->GetString("FIELDS", "");
  prString format = Upper(a->GetString("FORMAT", "BOTH"));
  prString displayCase = Upper(a->GetString("DISPLAYCASE", "MIXED"));
  bool expand = ExpandFields(a.get());
  // FIELDS has the form criteria(word+word): AU,TI(name+title) splits into the criteria AU,TI and
  // the words name+title. Without a bracket find gives npos and the whole text is the criteria;
  // without a closing bracket the words run to the end.
  std::string criteria = fields.substr(0, fields.find('('));
  std::string words;
  std::size_t open = fields.find('(');
  if (open != std::string::npos) {
    std::size_t close = fields.find(')', open);
    words =
        fields.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  core_FieldTable table(db);
  if (!words.empty()) {
    // The words narrow the criteria: fields found are tested by long name, and the short names of
    // those containing a word become the criteria for the lookup below. As the words form the
    // outer loop, a field matching two words enters the new criteria twice.
    table.ClearContext();
    unsigned long n = table.Lookup(criteria.c_str(), expand);
    if (n > 0) {
      std::string chosen;
      std::size_t pos = 0;
      while (pos <= words.size()) {
        std::size_t plus = words.find('+', pos);
        std::string piece =
            words.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        std::string word(static_cast<const char*>(Upper(piece.c_str())));
        // An empty piece, as in a++b, is passed over; strstr finds an empty word in every name, so
        // it would select all fields.
        for (unsigned long i = 0; i < n && !word.empty(); ++i) {
          core_Field* f = table.Skipto(i);
          if (f && std::strstr(Upper(f->GetLongName()), word.c_str()))
            chosen += (chosen.empty() ? "" : ",") + std::string(f->GetShortName());
        }
        if (plus == std::string::npos) break;
        pos = plus + 1;
      }
      criteria = chosen;
    }
  }
  std::string out;
  // Empty criteria would look up all fields, so this test keeps a word search without a match, or
  // an empty FIELDS, from listing the whole table.
  if (!criteria.empty()) {
    table.ClearContext();
    unsigned long n = table.Lookup(criteria.c_str(), expand);
    for (unsigned long i = 0; i < n; ++i) {
      if (core_Field* f = table.Skipto(i))
        out += (out.empty() ? "" : ", ") + FormattedName(*f, format, displayCase);
    }
  }
  return Emit(helper, Str(out));
}

// The fields "QX.FIELD.LIST" and "QX.FIELD.LIST.FOREACH" walk: the single
// field CRITERIA finds (null when it finds none or several), then the fields
// its member criteria (all fields when empty) look up.
struct FieldWalk {
  std::unique_ptr<core_Field> single;
  std::vector<core_Field> fields;
};

FieldWalk WalkFields(core_Database* db, const char* criteria, bool expand) {
  FieldWalk walk;
  core_FieldTable table(db);
  table.ClearContext();
  std::string members;
  if (table.Lookup(criteria, expand) == 1) {
    core_Field* f = table.Skipto(0);
    if (f) {
      // Copied because the same table is searched again below and ends with this function, while
      // the walk is returned.
      walk.single = std::make_unique<core_Field>(*f);
      members = MemberCriteria(*f);
    }
  }
  unsigned long n = table.Lookup(members.c_str(), expand);
  for (unsigned long i = 0; i < n; ++i) {
    if (core_Field* f = table.Skipto(i)) walk.fields.push_back(*f);
  }
  return walk;
}

const prString& FieldList(const char* callText, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  prString selected = a->GetText("SELECTED");
  bool sortList = YesNoCase(a->GetString("SORTLIST", "NO"));
  // Compared with case, unlike SORTLIST: yes in small letters switches the order suffix off.
  bool appendOrder = std::strcmp(a->GetString("APPENDORDER", "YES"), "YES") == 0;
  // The criteria field itself is offered by default in ordinary lists but not in sorting lists;
  // the attribute overrides either default.
  bool includeCriteria = YesNoCase(a->GetString("INCLUDECRITERIA", sortList ? "NO" : "YES"));
  FieldWalk walk = WalkFields(db, a->GetString("CRITERIA", ""), ExpandFields(a.get()));
  prString out;
  auto option = [&](const core_Field& f) {
    if (sortList && !PlainField(f)) return;
    std::string value = sortList ? SortValue(f, appendOrder) : std::string(f.GetShortName());
    std::string label = std::string(f.GetShortName()) + " - " + f.GetLongName();
    out += helper->MakeOptionIfListed(www_EscapeHtml(value), www_EscapeHtml(label), selected);
  };
  std::string previous;
  if (walk.single) {
    if (includeCriteria && !walk.single->IsHideFromUser()) option(*walk.single);
    // Remembered even when the field was not offered, so a member list that starts with the
    // criteria field does not bring it in.
    previous = walk.single->GetShortName();
  }
  for (const core_Field& f : walk.fields) {
    if (f.IsHideFromUser()) continue;
    // Only a repeat directly after the same name is dropped: members PY, PY, AU give two entries,
    // while PY, AU, PY give three.
    if (previous != f.GetShortName()) option(f);
    previous = f.GetShortName();
  }
  return Emit(helper, out);
}

const prString& FieldListForEach(const char* callText, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString file = a->GetText("file");
  prString text = file.GetSize() ? helper->LoadTemplateFile(file, nullptr, nullptr) : prString();
  FieldWalk walk = WalkFields(db, a->GetString("CRITERIA", ""), ExpandFields(a.get()));
  prString out;
  std::string previous;
  if (walk.single) {
    if (!walk.single->IsHideFromUser()) StoreItem(session, *walk.single);
    out += ExpandText(session, text);
    previous = walk.single->GetShortName();
  }
  for (const core_Field& f : walk.fields) {
    if (helper->Session()->PageBudget().exhausted()) break;
    // Requires showable fields, which FieldList does not. Skipped fields leave previous as it was,
    // so equal names on either side of one still count as neighbours.
    if (f.IsHideFromUser() || !f.IsShowable()) continue;
    if (previous != f.GetShortName()) {
      StoreItem(session, f);
      out += ExpandText(session, text);
    }
    previous = f.GetShortName();
  }
  return Emit(helper, out);
}

const prString& StructureList(const char*, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  core_Dictionary dictionary(db, "", "", "");
  core_DictionaryWord* word = &dictionary.Lookup("@@*");
  prString out;
  if (word->GetStatus() != 3) return Emit(helper, out);
  while (!word->IsEmpty()) {
    const char* text = word->GetText();
    // The dictionary can run on past the @@ words, so the prefix test ends the list at the first
    // other word. It also makes text + 2 valid, as those two characters are known to be there.
    if (std::strncmp(text, "@@", 2) != 0) break;
    prString term = www_EscapeHtml(text + 2);
    out += helper->MakeOption(term, term, false);
    word = &dictionary.Next();
    if (word->GetStatus() == 2) break;
  }
  return Emit(helper, out);
}

const prString& MakeList(const char* callText, www_MacroHelper* helper) {
  core_Database* db = Selection(helper);
  if (!db) return Emit(helper, prString());
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString displayVariable = a->GetText("DISPLAYLIST", "qx.field.names");
  prString valueVariable = a->GetText("VALUELIST", "qx.field.values");
  // Both names are checked before any work, so one refused name leaves both variables untouched
  // instead of storing a display list without its values.
  if (!support::MayStore(a.get(), "DISPLAYLIST", displayVariable) ||
      !support::MayStore(a.get(), "VALUELIST", valueVariable)) {
    return Emit(helper, prString());
  }
  bool searchableOnly = a->IsTrue("SEARCHABLEONLY", false);
  bool indent = a->IsTrue("INDENTFIELDSETS", false);
  bool sortList = a->IsTrue("SORTLIST", false);
  bool expandCriteria = a->IsTrue("EXPANDCRITERIA", true);
  bool includeCriteria = a->IsTrue("INCLUDECRITERIA", false);
  bool appendOrder = std::strcmp(a->GetString("APPENDORDER", "YES"), "YES") == 0;
  prString format = Upper(a->GetString("FORMAT", "BOTH"));
  prString displayCase = Upper(a->GetString("DISPLAYCASE", "UPPERCASE"));
  bool expand = ExpandFields(a.get());
  std::string criteria = a->GetString("CRITERIA", "");
  std::string display, values, members, previous;
  // Appends a field to both lists, so that pieces at the same place belong together. Plain fields
  // PY and AU with FORMAT SHORT and SORTLIST on give PY|AU for display and PY,d|AU,a as values.
  auto add = [&](const core_Field& f) {
    if (sortList && !PlainField(f)) return;
    std::string value = sortList ? SortValue(f, appendOrder) : std::string(f.GetShortName());
    std::string shown;
    // Each display level adds three dots, so a field at level 2 starts with six. The bound of 64
    // limits what a very large level can add.
    for (int level = 0; indent && level < f.GetDisplayLevel() && level < 64; ++level)
      shown += "...";
    shown += FormattedName(f, format, displayCase);
    if (!display.empty()) {
      display += "|";
      values += "|";
    }
    display += shown;
    values += value;
  };
  core_FieldTable table(db);
  table.ClearContext();
  if (expandCriteria) {
    unsigned long n = table.Lookup(criteria.c_str(), expand);
    // Finding nothing here leaves both variables as they were, whereas a member lookup further
    // down that yields no fields stores empty lists.
    if (n == 0) return Emit(helper, prString());
    // Copied out first, because the same table is searched again for the members.
    std::vector<core_Field> found;
    for (unsigned long i = 0; i < n; ++i) {
      if (core_Field* f = table.Skipto(i)) found.push_back(*f);
    }
    for (const core_Field& f : found) {
      if (searchableOnly && !f.IsSearchable()) continue;
      members += (members.empty() ? "" : ",") + MemberCriteria(f);
      if (includeCriteria && !f.IsHideFromUser()) add(f);
      // After the loop this is the last criteria field, so a first member equal to it is not
      // added.
      previous = f.GetShortName();
    }
  } else {
    members = criteria;
  }
  unsigned long n = table.Lookup(members.c_str(), expand);
  for (unsigned long i = 0; i < n; ++i) {
    core_Field* f = table.Skipto(i);
    if (!f || f->IsHideFromUser() || (searchableOnly && !f->IsSearchable())) continue;
    if (previous != f->GetShortName()) add(*f);
    previous = f->GetShortName();
  }
  session->StoreItem(displayVariable, display.c_str());
  session->StoreItem(valueVariable, values.c_str());
  return Emit(helper, prString());
}

const prString& BuildList(const char*, www_MacroHelper* helper) {
  // Can be called repeatedly at little cost: while the selection's key is unchanged, the lists are
  // kept.
  Self(helper)->BuildFamilies();
  return Emit(helper, prString());
}

// The words all and some name the shared lists and win over a family with such a set id. The
// pointer leads into the helper's own vectors and holds only until BuildFamilies clears them.
const std::vector<Entry>* ChosenList(www_FieldTableHelper* self, const char* family) {
  if (strcasecmp(family, "all") == 0) return &self->SharedByAll();
  if (strcasecmp(family, "some") == 0) return &self->SharedBySome();
  for (const Family& f : self->Families()) {
    if (strcasecmp(f.setid.c_str(), family) == 0) return &f.entries;
  }
  return nullptr;
}

const prString& FamilyForEach(const char* callText, www_MacroHelper* helper) {
  www_FieldTableHelper* self = Self(helper);
  www_Session* session = helper->Session();
  if (!self->FamiliesExist()) self->BuildFamilies();
  if (self->Families().empty()) return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  const std::vector<Entry>* list = ChosenList(self, a->GetString("FAMILY", ""));
  if (!list) return Emit(helper, prString());
  prString file = a->GetText("FILE");
  prString text = file.GetSize() ? helper->LoadTemplateFile(file, nullptr, nullptr) : prString();
  bool dedupe = YesNoCase(a->GetString("DEDUPE", "YES"));
  bool limitOnly = YesNoCase(a->GetString("LIMITFIELDSONLY", "NO"));
  bool showLimits = YesNoCase(a->GetString("SHOWLIMITS", "YES"));
  bool searchOnly = YesNoCase(a->GetString("SEARCHFIELDSONLY", "NO"));
  bool displayIndexOnly = YesNoCase(a->GetString("DISPLAYIDXONLY", "NO"));
  bool sortableOnly = YesNoCase(a->GetString("SORTABLEONLY", "NO"));
  bool showableOnly = YesNoCase(a->GetString("SHOWABLEONLY", "NO"));
  bool downloadableOnly = YesNoCase(a->GetString("DOWNLOADABLEONLY", "NO"));
  bool printableOnly = YesNoCase(a->GetString("PRINTABLEONLY", "NO"));
  prString out;
  for (const Entry& e : *list) {
    if (helper->Session()->PageBudget().exhausted()) break;
    const core_Field& f = e.field;
    int indexType = f.GetIndexType();
    // An entry has to pass each filter that is switched on. DEDUPE, on by default, drops fields
    // marked as shared; entries in the all and some lists carry neither mark themselves, so they
    // still come through. DISPLAYIDXONLY asks for index type 2 or 3 in addition to the entry's
    // flag.
    if (f.IsHideFromUser() || (dedupe && (e.inAll || e.inSome)) || (limitOnly && !e.limit) ||
        (!showLimits && e.limit) || (searchOnly && !f.IsSearchable()) ||
        (displayIndexOnly && (!e.displayIndex || (indexType != 2 && indexType != 3))) ||
        (sortableOnly && !e.sortable) || (showableOnly && !f.IsShowable()) ||
        (downloadableOnly && !f.IsDownloadable()) || (printableOnly && !f.IsPrintable())) {
      continue;
    }
    StoreItem(session, f);
    // A named file takes precedence over TEXT. Either is evaluated after the field's variables are
    // stored.
    out += file.GetSize() ? ExpandText(session, text) : a->GetText("TEXT");
  }
  return Emit(helper, out);
}

const MacroTableRow kTable[] = {
    {"qx.field.family.foreach", FamilyForEach},
    {"QX.FIELD.MAKELIST.RANGE_SEARCHABLE", RangeSearchable},
    {"QX.FIELD.MAKELIST.LIMIT", LimitFields},
    {"QX.GETFIELDNAME", FieldNames},
    {"QX.FIELD.LIST", FieldList},
    {"QX.FIELD.LIST.FOREACH", FieldListForEach},
    {"QX.STRUCTURE.LIST", StructureList},
    {"QX.FIELD.MAKELIST", MakeList},
    {"QX.FIELD.BUILDLIST", BuildList},
    {nullptr, nullptr},
};

}  // namespace

// Short names must match exactly, long names regardless of case. The relation is not symmetrical:
// only a universal first argument lifts the test of long names, so the order of the arguments
// matters.
bool SameField(const core_Field& wanted, const core_Field& other) {
  if (std::strcmp(wanted.GetShortName(), other.GetShortName()) != 0) return false;
  return wanted.IsUniversal() || strcasecmp(wanted.GetLongName(), other.GetLongName()) == 0;
}

// Cuts the common beginning back to its last blank, so that whole words remain: News 1990 and News
// 1995 share News 199, which gives News. A family name that the other name starts with is kept
// whole. With no common blank the result is empty, and an empty name stays empty for further
// members.
std::string SharedFamilyName(const std::string& family, const std::string& name) {
  std::size_t i = 0;
  std::size_t lastBlank = std::string::npos;
  while (i < family.size() && i < name.size() && family[i] == name[i]) {
    if (family[i] == ' ') lastBlank = i;
    ++i;
  }
  if (i == family.size()) return family;
  return lastBlank == std::string::npos ? "" : family.substr(0, lastBlank);
}

www_FieldTableHelper::www_FieldTableHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Field Table Macros");
  AddEntries(kTable);
}

void www_FieldTableHelper::BuildFamilies() {
  core_Database* db = Session()->GetDatabaseSet();
  if (!db) return;
  // Joins the members' names in order as a mark of the selection. Without a selection the function
  // has already returned, leaving the earlier lists in place.
  std::string key;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    if (core_Database* m = db->GetMember(i)) key += m->GetDatabaseInfo()->GetName();
  }
  if (exist_ && key == rebuild_key_) return;
  rebuild_key_ = key;
  families_.clear();
  shared_all_.clear();
  shared_some_.clear();
  exist_ = true;
  std::vector<core_Field> distinct;
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    const core_DBListInfo* info = member->GetDatabaseInfo();
    std::string setid = info->GetSetid();
    auto existing = std::find_if(families_.begin(), families_.end(),
                                 [&](const Family& f) { return f.setid == setid; });
    // A further member with a known set id only shortens the family name. Its fields are not read,
    // so the first member stands for the whole family.
    if (existing != families_.end()) {
      existing->name = SharedFamilyName(existing->name, info->GetName());
      continue;
    }
    Family family;
    family.setid = setid;
    family.name = info->GetName();
    family.plainList = info->GetType() == 0;
    core_FieldTable table(member);
    unsigned long n = table.Lookup("", true);
    for (unsigned long k = 0; k < n; ++k) {
      core_Field* f = table.Skipto(k);
      if (!f) continue;
      Entry e{*f, false, false, false, false, false};
      // For type 0 the flags follow from index types 2 and 3 and from the name, where a leading *
      // rules out sorting; for other types the field's own properties decide.
      if (family.plainList) {
        bool separate = f->GetIndexType() == 2 || f->GetIndexType() == 3;
        e.limit = separate;
        e.displayIndex = separate;
        e.sortable = f->IsSearchable() && f->GetShortName()[0] != '*';
      } else {
        e.limit = f->IsFocusItem();
        e.displayIndex = f->IsDisplayableIndex();
        e.sortable = f->IsRecordSortable();
      }
      family.entries.push_back(e);
      // Collects one copy of each different field over all families, for the comparison in the
      // second stage.
      bool known = std::any_of(distinct.begin(), distinct.end(),
                               [&](const core_Field& d) { return SameField(*f, d); });
      if (!known) distinct.push_back(*f);
    }
    // Inserting at the front turns the order round: set ids met as A, B, C end up as C, B, A, also
    // in the stored variables.
    families_.insert(families_.begin(), std::move(family));
  }
  std::size_t familyCount = families_.size();
  for (const core_Field& field : distinct) {
    // These pointers lead into the families' entries and stay valid only because no entry is added
    // or moved in this stage.
    std::vector<Entry*> holders;
    for (Family& family : families_) {
      auto it = std::find_if(family.entries.begin(), family.entries.end(),
                             [&](const Entry& e) { return SameField(field, e.field); });
      if (it != family.entries.end()) holders.push_back(&*it);
    }
    // With three families, a field held by all three goes to the all list, one held by two to the
    // some list, and one held by a single family stays unmarked. A selection with one family
    // therefore shares nothing.
    if (holders.size() <= 1) continue;
    bool all = holders.size() == familyCount;
    // The limit, display index and sortable flags start true and are and-ed with each holder's, so
    // a shared field counts as sortable only if every family holding it has it sortable.
    Entry shared{field, false, false, true, true, true};
    for (Entry* e : holders) {
      (all ? e->inAll : e->inSome) = true;
      shared.limit = shared.limit && e->limit;
      shared.displayIndex = shared.displayIndex && e->displayIndex;
      shared.sortable = shared.sortable && e->sortable;
    }
    (all ? shared_all_ : shared_some_).push_back(shared);
  }
  // The two lists run in step, and a separator follows each item, the last included: families B
  // and A give the ids B,A, with a closing comma.
  std::string ids, names;
  for (const Family& f : families_) {
    ids += f.setid + ",";
    names += f.name + "|";
  }
  Session()->StoreItem("qx.field.families.p", ids.c_str());
  Session()->StoreItem("qx.field.families.names.p", names.c_str());
}

// The object is made with new, so deleting it falls to whoever takes the pointer.
www_MacroHelper* NewFieldTableHelper(www_Session* session) {
  return new www_FieldTableHelper(session);
}
