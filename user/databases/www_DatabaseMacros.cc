// www_DatabaseMacros.cc: the macros of the database list and the opened
// selection. Texts from the databases (names, coverage) are data: every
// piece of markup written here shows them escaped; the item variables hold
// them as they are, for the templates to escape.
#include "user/databases/www_DatabaseMacros.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_QDBConnection.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/databases/www_DatabaseInfo.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/search/www_PermutedIndex.h"
#include "user/server/www_LoginTarget.h"
#include "user/server/www_ServerRequests.h"
#include "user/session/www_Environment.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"

namespace {

using support::Attributes;
using support::Emit;
using support::Upper;

// Turns the database list and the opened selection into page text, with one function for each
// macro name in kTable. A macro reads its attributes from the call text, typically gets a
// selection or an array of sort keys from the www_DatabaseHelper behind the helper pointer, and
// hands its result to Emit. The FOREACH macros store an item's variables in the session and then
// expand a template or TEXT, so the store must come first in each pass; they also stop once the
// page budget is exhausted. Without a selection, the loops over its members give empty text and
// the count gives 0.
www_DatabaseHelper* Self(www_MacroHelper* helper) {
  return static_cast<www_DatabaseHelper*>(helper);
}

prString Str(const std::string& s) { return prString(s.data(), static_cast<unsigned>(s.size())); }

const char kRow[] = "<TR>\n";
const char kCell[] = "<TD NOWRAP VALIGN=\"Top\">\n";
// Ends a nested table together with the cell and row that hold it, so one copy undoes exactly one
// level. AvailableDatabases counts the levels in its variable open and writes as many copies.
const char kCloseTable[] = "</TABLE>\n</TD>\n</TR>\n";
const char kEndRow[] = "</TD>\n</TR>\n";

// The spacer cell of a nested row. The image directory comes from a
// variable: it is quoted and escaped; the image is decoration (ALT="").
std::string SpacerCell(const prString& imageDirectory) {
  return std::string(kCell) + "<IMG SRC=\"" +
         static_cast<const char*>(www_EscapeHtml(std::string(imageDirectory) + "helpblnk.gif")) +
         "\" WIDTH=18 HEIGHT=1 BORDER=0 ALT=\"\">\n</TD>\n";
}

long TreeLevel(const core_DBListInfo* info) {
  // A missing L31 counts as level 0. The clamp bounds the number of tables one entry can open,
  // since the tree opens one for each level it rises: a stored 5000 becomes 16.
  long level = info->GetItem("L31", 0L);
  return std::clamp(level, -kMaxTreeLevel, kMaxTreeLevel);
}

// A template file's text; empty for an empty name.
prString LoadFile(www_MacroHelper* helper, const prString& name) {
  if (name.GetSize() == 0) return prString();
  return helper->LoadTemplateFile(name, nullptr, nullptr);
}

// Builds a new template for each call, so an expansion reads the item variables as they stand at
// that moment.
prString ExpandText(www_Session* session, const prString& text) {
  if (text.GetSize() == 0) return prString();
  www_Template t(session);
  t.SetText(text);
  return t.Process(true);
}

// Overwrites the same five variables for each item, so they hold the last item once a loop ends.
// The index is the entry's position in the database list, not its rank on the page; IdsFromIndex
// reads positions of the same kind.
void StoreItemVariables(www_Session* s, const core_DBListInfo* info, const std::string& indent,
                        const std::string& endindent, unsigned long index) {
  s->StoreItem("qx.avail.dbs.item.id", info->GetId());
  s->StoreItem("qx.avail.dbs.item.name", www_DatabaseHelper::DisplayName(info));
  s->StoreItem("qx.avail.dbs.item.indent", indent.c_str());
  s->StoreItem("qx.avail.dbs.item.endindent", endindent.c_str());
  s->StoreItem("qx.avail.dbs.item.index", static_cast<long>(index));
}

// The parts of a sort key "%10.10u\n@position\nidentifier".
struct Keyed {
  std::string count;  // without leading zeros; "" for none
  long position = -1;
  std::string id;
};

// Cuts the key at its line feeds and tells the parts apart by their first character: a digit
// starts the count, an @ the position, anything else is the identifier. The key
// "0000000012\n@4\nabcd" gives count "12", position 4 and id "abcd".
Keyed SplitKey(const prString& item) {
  Keyed k;
  std::string text(item, item.GetSize());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::string part = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
      std::size_t nz = part.find_first_not_of('0');
      // A part made only of zeros gives npos and so an empty count, which DatabaseOptions takes as
      // no count to show.
      k.count = nz == std::string::npos ? "" : part.substr(nz);
    } else if (!part.empty() && part[0] == '@') {
      k.position = std::atol(part.c_str() + 1);
    } else {
      k.id = part;
    }
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return k;
}

// Has two modes. With criteria it lists the keys from BuildDatabaseArray flat, in the order SORTBY
// asks for; without them it walks the whole list and draws the headings and databases as nested
// tables. The flat mode uses only normalfile.
const prString& AvailableDatabases(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  www_DatabaseHelper* self = Self(helper);
  Attributes a(helper->ParseAttributes(callText));
  prString sortby = Upper(a->GetString("sortby", "qdb"));
  prString criteria = a->GetText("criteria");
  // The list is read again by the login check, over the open connection:
  // a login per page would cost a password check each time. The tree walks
  // the list itself; only the flat list needs the array.
  if (!session->EnsureLogin()) return Emit(helper, prString());
  core_DBList* list = www_DatabaseHelper::List();
  if (!list) return Emit(helper, prString());
  // Loaded once, ahead of the loops, since one file can serve many entries.
  prString normal = LoadFile(helper, a->GetText("normalfile"));
  prString title = LoadFile(helper, a->GetText("titlefile"));
  prString header = LoadFile(helper, a->GetText("headerfile"));
  prString images(session->GetItem("qx.nimbal.imagedir.p", ""));
  prString out;

  if (criteria.GetSize()) {
    prStringArray& array = self->BuildDatabaseArray(criteria, true);
    std::vector<prString> items;
    // Sorting and dropping repeats work on this copy and leave the helper's own array in its
    // order.
    for (std::size_t i = 0; i < array.Count(); ++i) items.push_back(array[i]);
    if (sortby == "ALPHA") {
      // By the name the reader sees.
      std::stable_sort(items.begin(), items.end(), [&](const prString& x, const prString& y) {
        // The keys hold identifiers, not names, so each comparison looks up both entries. An
        // identifier the list does not know goes in as a null entry and is dropped in the loop
        // below.
        long px = list->LocateDB(SplitKey(x).id.c_str());
        long py = list->LocateDB(SplitKey(y).id.c_str());
        prString nx = www_DatabaseHelper::DisplayName(px < 0 ? nullptr : list->GetDbInfo(px));
        prString ny = www_DatabaseHelper::DisplayName(py < 0 ? nullptr : list->GetDbInfo(py));
        return strcasecmp(nx, ny) < 0;
      });
    } else if (sortby == "HITS") {
      // Comparing whole keys as text puts the highest count first because counts are padded to ten
      // digits: 0000000120 sorts ahead of 0000000045, whereas unpadded 45 would beat 120.
      std::stable_sort(items.begin(), items.end(),
                       [](const prString& x, const prString& y) { return x > y; });
    }
    if (sortby == "ALPHA" || sortby == "HITS") {
      // Only equal neighbours are dropped, so this belongs after the sort. Any other SORTBY value
      // keeps the array's order and its repeats.
      items.erase(std::unique(items.begin(), items.end()), items.end());
    }
    for (const prString& item : items) {
      if (helper->Session()->PageBudget().exhausted()) break;
      Keyed k = SplitKey(item);
      long position = list->LocateDB(k.id.c_str());
      core_DBListInfo* info = position < 0 ? nullptr : list->GetDbInfo(position);
      if (!info) continue;
      std::string indent = std::string(kRow) + kCell;
      std::string endindent =
          "</TD>\n<TD ALIGN=\"Right\" VALIGN=\"Top\">" + k.count + "</TD>\n</TR>\n";
      StoreItemVariables(session, info, indent, endindent, static_cast<unsigned long>(position));
      out += ExpandText(session, normal);
    }
    return Emit(helper, out);
  }

  unsigned long n = list->Count();
  // Holds the level of the last entry drawn, while open counts the nested tables not yet closed.
  // Starting at -1 still lets a first entry at level 0 open no table, as the rise below excludes
  // level 0.
  long previous = -1;
  long open = 0;
  bool databasesFlag = false;
  bool first = true;
  const long showPseudo = session->GetItem("www_ConnShowPseudoMem", 0L);
  for (unsigned long i = 0; i < n && !helper->Session()->PageBudget().exhausted(); ++i) {
    core_DBListInfo* info = list->GetDbInfo(i);
    // Skipped entries change neither previous nor first, so the nesting follows the entries that
    // are shown.
    if (!www_DatabaseHelper::Listed(info, showPseudo)) continue;
    std::string indent, endindent;
    // An empty server address starts a new section, except on the first entry shown, where there
    // is nothing to close.
    bool newSection = !first && *info->GetServerAddress() == 0;
    first = false;
    if (newSection) {
      databasesFlag = false;
      // A section begins at the outermost table, so whatever the section before left open is
      // closed here. The row markup is then complete, and the level steps further down are skipped
      // for this entry.
      for (; open > 0; --open) indent += kCloseTable;
      indent += std::string(kRow) + kCell;
      endindent = kEndRow;
    }
    long level = TreeLevel(info);
    // An entry without L32 gets the default 1 and so is not a heading.
    bool heading = info->GetItem("L32", 1L) == 0;
    prString name = www_DatabaseHelper::DisplayName(info);
    bool databasesHeading = false;
    // The first heading named Databases in a section takes the header file, and from it to the
    // section's end levels are lowered by one: an entry stored at level 1 is drawn at level 0. A
    // second heading of that name in the section is treated like any other.
    if (heading && name == "Databases" && !databasesFlag) {
      databasesFlag = true;
      databasesHeading = true;
    }
    if (databasesFlag) --level;
    if (heading) {
      const char* fulcrum = "0";
      // Looks through the heading's own subtree for an identifier starting with #L. The subtree
      // ends at the first entry whose level is not greater than the heading's, with the lowering
      // applied to both sides: a heading at 1 followed by levels 2, 3 and 1 examines two entries
      // and stops at the third.
      for (unsigned long j = i + 1; j < n; ++j) {
        core_DBListInfo* next = list->GetDbInfo(j);
        if (!next) continue;
        if (TreeLevel(next) - (databasesFlag ? 1 : 0) <= level) break;
        const char* id = next->GetId();
        if (id && id[0] == '#' && id[1] == 'L') fulcrum = "1";
      }
      session->StoreItem("qx.avail.dbs.fulcrum", fulcrum);
    }
    session->StoreItem("QX.DATABASE.INDENT.LEVEL", level);
    if (!newSection && !databasesHeading) {
      // A rise opens one nested table per level. From 1 to 3 it opens two, each after a spacer
      // cell because the rise starts from a level other than 0; from 0 the spacers are left out.
      if (level != 0 && level > previous) {
        long before = previous;
        for (long step = 0; step < level - previous; ++step) {
          indent += kRow;
          if (before != 0) indent += SpacerCell(images);
          indent += std::string(kCell) + "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>\n";
          ++open;
        }
      } else if (level < previous) {
        // A fall closes one table per level, but never more than are open. After a section start
        // drawn at level 2 with no table open, a next entry at 0 would ask for two closings and
        // gets none.
        for (long step = 0; step < previous - level && open > 0; ++step, --open)
          indent += kCloseTable;
      }
      indent += kRow;
      if (level != 0) indent += SpacerCell(images);
      indent += kCell;
      endindent = kEndRow;
    }
    previous = level;
    // The row markup is not added to the output here but handed over in variables, so a template
    // must write indent before and endindent after its own text for the tables to nest.
    StoreItemVariables(session, info, indent, endindent, i);
    // Entries that are no headings take normalfile; the Databases heading and headings below level
    // 0 take headerfile; other headings take titlefile.
    const prString& file = !heading ? normal : (databasesHeading || level < 0) ? header : title;
    out += ExpandText(session, file);
  }
  // Closes what the last entries left open, also when the page budget ended the loop early.
  for (; open > 0; --open) out += kCloseTable;
  return Emit(helper, out);
}

const prString& InSet(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prStringArray& ids = Self(helper)->SetMembers(a->GetText("criteria"));
  core_DBList* list = www_DatabaseHelper::List();
  prString out;
  for (std::size_t i = 0; i < ids.Count() && list && !helper->Session()->PageBudget().exhausted();
       ++i) {
    long position = list->LocateDB(ids[i]);
    core_DBListInfo* info = position < 0 ? nullptr : list->GetDbInfo(position);
    session->StoreItem("qx.avail.dbs.item.id", ids[i]);
    // An identifier unknown to the list still gets its text. Its empty name has to be stored, as
    // the variable would otherwise keep the name of the item before.
    session->StoreItem("qx.avail.dbs.item.name",
                       info ? www_DatabaseHelper::DisplayName(info) : prString());
    // TEXT is asked for anew in each pass, after the variables are stored; a call moved ahead of
    // the loop would come before any item's values are set.
    out += a->GetText("TEXT");
  }
  return Emit(helper, out);
}

const prString& AllWithSetId(const char*, www_MacroHelper* helper) {
  www_DatabaseHelper* self = Self(helper);
  // Called for its effect on the helper's array, so the pointer is ignored and the join has to
  // come afterwards.
  self->GetDatabase();
  // The array as opening the selection left it.
  return Emit(helper, self->Array().Join(','));
}

const prString& PureMembers(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  core_Database* db = Self(helper)->GetDatabase();
  prString out;
  for (unsigned long i = 0; db && i < db->Count() && !helper->Session()->PageBudget().exhausted();
       ++i) {
    core_Database* member = db->GetMember(i);
    const core_DBListInfo* info = member ? member->GetDatabaseInfo() : nullptr;
    if (!info) continue;
    session->StoreItem("qx.dbs.item.id", info->GetId());
    session->StoreItem("qx.dbs.item.setid", info->GetSetid());
    session->StoreItem("qx.dbs.item.familyname", info->GetFamilyName());
    // The member's own dbname is preferred; DisplayName stands in when it is missing or empty.
    const char* dbname = info->GetItem("dbname", "");
    session->StoreItem("qx.dbs.item.name",
                       *dbname ? prString(dbname) : www_DatabaseHelper::DisplayName(info));
    out += a->GetText("TEXT");
  }
  return Emit(helper, out);
}

// The name a member of the selection is shown under.
prString MemberName(www_Session* session, core_DBList* list, const core_DBListInfo* info) {
  // A member with L05 is shown under the first list entry whose L01 equals it, unless
  // www_ConnShowPseudoMem is set. Members with the same L05 thus get the same name, which makes
  // OpenedForEach merge them. With no such entry, the member's own name is used.
  const char* pseudo = info->GetItem("L05");
  if (pseudo && session->GetItem("www_ConnShowPseudoMem", 0L) == 0 && list) {
    for (unsigned long i = 0; i < list->Count(); ++i) {
      core_DBListInfo* entry = list->GetDbInfo(i);
      if (entry && prString(entry->GetItem("L01", "")) == pseudo)
        return www_DatabaseHelper::DisplayName(entry);
    }
  }
  const char* dbname = info->GetItem("dbname", "");
  return *dbname ? prString(dbname) : www_DatabaseHelper::DisplayName(info);
}

// Works in two passes: the first groups the members by shown name, the second expands the template
// once per group. Expanding during the first pass would be too early, because a later member may
// still add its identifier to a group.
const prString& OpenedForEach(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  core_Database* db = Self(helper)->GetDatabase();
  if (!db) return Emit(helper, prString());
  prString text = LoadFile(helper, a->GetText("file"));
  core_DBList* list = www_DatabaseHelper::List();
  struct Group {
    prString name, ids, setid;
  };
  std::vector<Group> groups;
  www_Environment* env = www_Environment::Instance();
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    const core_DBListInfo* info = member ? member->GetDatabaseInfo() : nullptr;
    if (!info) continue;
    prString name = MemberName(session, list, info);
    // Written for each member before grouping, so members merged under one name still get a record
    // each.
    if (env && env->IsStatisticsLogOn()) env->WriteStatistics(true, "DBOpen", name);
    auto g =
        std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.name == name; });
    // Groups keep the order in which their names first appear. Members 11, 12 and 13 named A, B
    // and A give A with ids 11,13 and B with 12; a merged group has the set id of its last member.
    if (g == groups.end()) {
      groups.push_back({name, prString(info->GetId()), prString(info->GetSetid())});
    } else {
      g->ids += prString(",") + info->GetId();
      g->setid = info->GetSetid();
    }
  }
  prString out;
  for (const Group& g : groups) {
    if (helper->Session()->PageBudget().exhausted()) break;
    session->StoreItem("qx.opened.dbs.item.id", g.ids);
    session->StoreItem("qx.opened.dbs.item.name", g.name);
    session->StoreItem("qx.opened.dbs.item.setid", g.setid);
    out += ExpandText(session, text);
  }
  return Emit(helper, out);
}

const prString& DatabaseOptions(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString criteria = a->GetText("CRITERIA");
  prStringArray& array = Self(helper)->BuildDatabaseArray(criteria, true);
  std::vector<prString> items;
  for (std::size_t i = 0; i < array.Count(); ++i) items.push_back(array[i]);
  if (Upper(a->GetString("SORTLIST", "")) == "YES") {
    // With criteria the keys sort downwards, so the highest padded count comes first; without them
    // they sort upwards as text.
    bool descending = criteria.GetSize() != 0;
    std::stable_sort(
        items.begin(), items.end(),
        [descending](const prString& x, const prString& y) { return descending ? x > y : x < y; });
    items.erase(std::unique(items.begin(), items.end()), items.end());
  }
  core_DBList* list = www_DatabaseHelper::List();
  const char* chosen = session->GetItem("QX.DBID.P", "");
  prString out;
  for (const prString& item : items) {
    Keyed k = SplitKey(item);
    long position = list ? list->LocateDB(k.id.c_str()) : -1;
    core_DBListInfo* info = position < 0 ? nullptr : list->GetDbInfo(position);
    prString label = www_EscapeHtml(std::string(www_DatabaseHelper::DisplayName(info)));
    // Added after the name is escaped, since this part is markup. A count of 0000000007 appears as
    // 7 Matched, in italics between brackets.
    if (!k.count.empty()) label += prString(" (<i>") + k.count.c_str() + " Matched</i>)";
    out += helper->MakeOptionIfListed(www_EscapeHtml(k.id), label, chosen);
  }
  // Tests the keys rather than the text, so an empty array gives a single option with an empty
  // value.
  if (items.empty()) out = helper->MakeOption("", "No Databases Found", false);
  return Emit(helper, out);
}

const prString& CheckList(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString name = www_EscapeHtml(std::string(a->GetText("NAME")));
  core_Database* db = Self(helper)->GetDatabase();
  prString out;
  for (unsigned long i = 0; db && i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    const core_DBListInfo* info = member->GetDatabaseInfo();
    out += helper->MakeCheckbox(name, www_EscapeHtml(info->GetId()),
                                www_EscapeHtml(std::string(www_DatabaseHelper::DisplayName(info))),
                                true);
  }
  return Emit(helper, out);
}

const prString& DatabaseName(const char*, www_MacroHelper* helper) {
  core_Database* db = Self(helper)->GetDatabase();
  return Emit(helper, db ? www_DatabaseHelper::DisplayName(db->GetDatabaseInfo()) : prString());
}

const prString& OpenedCount(const char*, www_MacroHelper* helper) {
  // Asks Opened() where the neighbouring macros ask GetDatabase(). A null result prints 0, so this
  // macro gives a number in either case.
  core_Database* db = Self(helper)->Opened();
  return Emit(helper, prString(std::to_string(db ? db->Count() : 0).c_str()));
}

const prString& HasUnitPrices(const char*, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  www_ServerLink* link = session->ServerLink();
  // Gives three answers: 1 when a member has a price, 0 when none has, and empty text when an
  // error is pending or there is no selection. A template can thus tell no price from not known.
  if (session->HasError() || (link && link->ErrorText().GetSize())) return Emit(helper, prString());
  core_Database* db = Self(helper)->GetDatabase();
  if (!db) return Emit(helper, prString());
  auto* target = dynamic_cast<www_LoginTarget*>(link);
  bool any = false;
  // Ends at the first price other than 0, which spares the requests for the remaining members.
  for (unsigned long i = 0; i < db->Count() && !any; ++i) {
    DatabaseCostRequest costs(target);
    costs.SetDatabase(db->GetMember(i));
    any = costs.GetCostPerAbstract() != 0;
  }
  return Emit(helper, prString(any ? "1" : "0"));
}

const prString& HasTag(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString tag = a->GetText("TAG");
  core_Database* db = Self(helper)->GetDatabase();
  std::string out;
  for (unsigned long i = 0; db && i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    const core_DBListInfo* info = member ? member->GetDatabaseInfo() : nullptr;
    // The default makes a missing tag and an empty one count alike.
    if (!info || !*info->GetItem(tag, "")) continue;
    out += (out.empty() ? "" : ",") + std::string(info->GetItem("L01", ""));
  }
  return Emit(helper, Str(out));
}

const prString& SameFamily(const char*, www_MacroHelper* helper) {
  core_Database* db = Self(helper)->GetDatabase();
  if (!db || db->Count() == 0) return Emit(helper, prString());
  const core_DBListInfo* first = db->GetMember(0)->GetDatabaseInfo();
  // The first member decides what is compared: its family name if it has one, otherwise its set
  // id. A first member with a family name and a second without one therefore differ even when
  // their set ids are equal. A single member gives 1.
  bool byFamily = *first->GetFamilyName() != 0;
  std::string want = byFamily ? first->GetFamilyName() : first->GetSetid();
  for (unsigned long i = 1; i < db->Count(); ++i) {
    const core_DBListInfo* info = db->GetMember(i)->GetDatabaseInfo();
    if (want != (byFamily ? info->GetFamilyName() : info->GetSetid()))
      return Emit(helper, prString());
  }
  return Emit(helper, prString("1"));
}

// Tells whether one equivalence group holds all the identifiers. The session variable parts groups
// by commas and the identifiers in a group by colons: with 5:7,8:9 the ids 5,7 are equivalent,
// while 5,8 are not, as they stand in different groups.
bool ThesauriEquivalent(www_Session* session, const std::string& ids, long count) {
  if (ids.find(',') == std::string::npos && count == 1) return true;
  std::string groups = session->GetItem("QX.THESAURUS.ID.EQUIVALENT.P", "");
  std::vector<std::string> wanted;
  std::size_t pos = 0;
  while (pos <= ids.size()) {
    std::size_t comma = ids.find(',', pos);
    wanted.push_back(ids.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  pos = 0;
  while (pos <= groups.size() && !groups.empty()) {
    std::size_t comma = groups.find(',', pos);
    // Colons around the group and around each identifier make the search match whole identifiers;
    // without them 5 would be found inside 15.
    std::string group =
        ":" + groups.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos) +
        ":";
    bool all = true;
    for (const std::string& w : wanted) all = all && group.find(":" + w + ":") != std::string::npos;
    if (all) return true;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

const prString& OpenedTag(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString tag = Upper(a->GetString("TAG", ""));
  core_Database* db = Self(helper)->GetDatabase();
  if (!db) return Emit(helper, prString());
  core_DBListInfo* info = db->GetDatabaseInfo();
  // Worked out here unless the database information already holds it; other tags are simply read.
  // Only a positive answer is stored, so a negative one is worked out again at the next call.
  if (tag == "SAMETHESAURUS" && !info->GetItem("SAMETHESAURUS")) {
    std::string ids = info->GetThesaurusId();
    std::string count = info->GetItem("THESAURUSCOUNT", "");
    if (!ids.empty() && !count.empty() && std::atol(count.c_str()) > 1 &&
        ThesauriEquivalent(helper->Session(), ids, std::atol(count.c_str()))) {
      info->StoreItem("SAMETHESAURUS", "1");
      return Emit(helper, prString("1"));
    }
    return Emit(helper, prString());
  }
  return Emit(helper, prString(info->GetItem(tag, "")));
}

// The short names a default field list expands to, over every member.
void DefaultFieldNames(core_Database* db, const char* item,
                       const char* (core_Database::*own)() const, std::set<std::string>* names) {
  for (unsigned long i = 0; i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    if (!member) continue;
    // A list in the database information wins; if it is empty, the member's own list is used,
    // reached through the method pointer. Lookup then resolves the list to single fields, and the
    // set drops names that several members share.
    std::string list = member->GetDatabaseInfo()->GetItem(item, "");
    if (list.empty()) list = (member->*own)();
    core_FieldTable table(member);
    unsigned long n = table.Lookup(list.c_str(), true);
    for (unsigned long k = 0; k < n; ++k) {
      if (core_Field* f = table.Skipto(k)) names->insert(f->GetShortName());
    }
  }
}

const prString& DefaultFields(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  core_Database* db = Self(helper)->GetDatabase();
  if (!db) return Emit(helper, prString());
  const struct {
    const char* attribute;
    const char* item;
    const char* (core_Database::*own)() const;
  } kLists[] = {
      {"SHOW", "cCFG_DEFAULTSHOWFIELDS", &core_Database::DefaultShowFields},
      {"PRINT", "cCFG_DEFAULTPRINTFIELDS", &core_Database::DefaultPrintFields},
      {"DOWNLOAD", "cCFG_DEFAULTDOWNLOADFIELDS", &core_Database::DefaultDownloadFields},
  };
  for (const auto& l : kLists) {
    prString variable = a->GetText(l.attribute);
    // The attribute's value names the variable to fill. If MayStore refuses it, only this list is
    // skipped. Members whose lists give TI,AU and TI,AB store AB,AU,TI, as the set is sorted.
    if (!support::MayStore(a.get(), l.attribute, variable)) continue;
    std::set<std::string> names;
    DefaultFieldNames(db, l.item, l.own, &names);
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
    session->StoreItem(variable, joined.c_str());
  }
  return Emit(helper, prString());
}

const prString& IsUpdate(const char*, www_MacroHelper* helper) {
  core_Database* db = Self(helper)->GetDatabase();
  for (unsigned long i = 0; db && i < db->Count(); ++i) {
    core_Database* member = db->GetMember(i);
    // One member flagged as an update is enough for the whole selection.
    if (member && member->GetDatabaseInfo()->IsUpdate()) return Emit(helper, prString("1"));
  }
  return Emit(helper, prString());
}

const prString& IdsFromIndex(const char*, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  std::string positions = session->GetItem("qx.dbindex.p", "");
  // Positions take precedence; without them the identifiers come straight from qx.dbid.p and the
  // list is not consulted.
  if (positions.empty()) return Emit(helper, prString(session->GetItem("qx.dbid.p", "")));
  core_DBList* list = www_DatabaseHelper::List();
  unsigned long n = list ? list->Count() : 0;
  std::string out;
  std::size_t pos = 0;
  while (pos <= positions.size()) {
    std::size_t comma = positions.find(',', pos);
    std::string piece =
        positions.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!out.empty()) out += ",";
    char* end = nullptr;
    unsigned long k = std::strtoul(piece.c_str(), &end, 10);
    // Accepts a piece only if it is a number to its last character and lies within the list. This
    // also turns away -1, which strtoul wraps to its largest value. Without a list n is 0, so the
    // null pointer is not reached.
    if (!piece.empty() && end && *end == 0 && k < n) {
      if (core_DBListInfo* info = list->GetDbInfo(k)) out += info->GetId();
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return Emit(helper, Str(out));
}

const prString& CloseDatabases(const char*, www_MacroHelper* helper) {
  // Close comes first, so that this selection no longer holds its databases when RemoveUnused
  // runs.
  Self(helper)->Close();
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  return Emit(helper, prString());
}

// The desktop client's link file, the answer of a command request. It
// holds the password, so it is never kept: not by the browser (no-store,
// expired), nor in the daemon's page log (which leaves no-store pages out).
const prString& LinkFile(const char*, www_MacroHelper* helper) {
  if (!core_QDBConnection::mySelf) return Emit(helper, prString());
  www_Session* session = helper->Session();
  session->SetAnswerHeader("Content-type", prString("application/x-qdb"));
  session->SetAnswerHeader("Cache-control", prString("no-store"));
  session->SetAnswerHeader("Expires", prString("Thu, 01 Dec 1994 16:00:00 GMT"));
  prString out("Tamberlin QDB WWW Link File\nversion = 1.0\nserver = \n");
  // Without a default, an unset variable comes back as null and its line is left out. The username
  // and password lines are written in either case, with an empty value when unset.
  if (const char* id = session->GetItem("qx.dbid.p")) out += prString("database = ") + id + "\n";
  if (const char* search = session->GetItem("qx.search.value.p"))
    out += prString("search = \"") + search + "\"\n";
  out += prString("username = ") + session->GetItem("qx.username", "") + "\n";
  out += prString("password = ") + session->GetItem("qx.password", "") + "\n";
  return Emit(helper, out);
}

// The row of nulls ends the table and has to stay last, because DatabaseMacroTable gives out a
// bare pointer with no length. Two functions stand under two names each, so a change to one of
// them affects both of its macros.
const MacroTableRow kTable[] = {
    {"QX.DBNAME", DatabaseName},
    {"QX.OPENED.DBS.DESCRIPTIONS", QxDatabaseDescriptions},
    {"QX.OPENED.DBS.TITLESCREENS", QxOpenedTitleScreens},
    {"QX.DB.TITLESCREEN", QxDbTitleScreen},
    {"QX.OPENED.DBS.DATESCOVERED", QxOpenedDatesCovered},
    {"QX.OPENED.DBS.DEFAULT.FIELDS", DefaultFields},
    {"QX.OPENED.DBS.HASUBP", HasUnitPrices},
    {"QX.OPENED.DBS.HASTAG", HasTag},
    {"QX.OPENED.DBS.SAME.FAMILY", SameFamily},
    {"QX.OPENED.DBS.TAG", OpenedTag},
    {"QX.OPENED.DBS.COUNT", OpenedCount},
    {"QX.QUADREL.LINK", LinkFile},
    {"qx.database.subject_list", QxDatabaseSubjectList},
    {"qx.database.hyper_subject_list", QxDatabaseHyperSubjectList},
    {"QX.AVAIL.DBS.FOREACH", AvailableDatabases},
    {"QX.AVAIL.DBS.FOREACH.PURE", PureMembers},
    {"QX.GET.ALL.WITH.SETID", AllWithSetId},
    {"QX.AVAIL.DBS.INSET.FOREACH", InSet},
    {"QX.OPENED.DBS.FOREACH", OpenedForEach},
    {"QX.DATABASE.LIST", DatabaseOptions},
    {"QX.DATABASE.CHECKLIST", CheckList},
    {"QX.DATABASE.DESCRIPTIONS", QxDatabaseDescriptions},
    {"QX.DATABASE.TITLESCREENS", QxOpenedTitleScreens},
    {"QX.CLOSE.DATABASES", CloseDatabases},
    {"QX.DATABASE.ISUPDATE", IsUpdate},
    {"QX.DBID.FROMINDEX", IdsFromIndex},
    {nullptr, nullptr},
};

}  // namespace

const MacroTableRow* DatabaseMacroTable() { return kTable; }
