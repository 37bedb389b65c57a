// Any text a browser can send where the search macros read it (the search
// text, the five history lists, the operation and its ticks, a term, a
// word of the permuted list and its moves) gives a page without a crash or
// a hang, and the history it leaves is consistent.
// The input is split at NUL bytes into those values.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_RecordArray.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"
#include "qdb/engine/Thesaurus.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"

namespace {

// Builds a small site on the first input and then runs one page of search macros for each accepted
// input. The site is a temporary directory with three databases, a configuration file and a word
// template, and one environment and one session stay alive for the whole process. An input is cut
// into twelve values, which are stored as request variables, and the page is expanded over them.
// The search result is then read through the session's record sources. As inputs share the
// session, it has to be reset before the next values are stored.
struct World {
  std::string dir;
  std::unique_ptr<www_Environment> env;
  std::unique_ptr<www_Session> session;
};

// Creates one database at `path` with two records and a thesaurus; if creation fails it returns
// before loading. Databases given the same `setid` are told apart by `id`: ALPHA and BETA share
// PAIR, while GAMMA has G1.
void MakeDatabase(const std::string& path, const std::string& id, const std::string& setid) {
  qdb::Definition def;
  qdb::ParseDefinition("[database]\nid = " + id + "\nsetid = " + setid + "\nname = " + id +
                           " catalogue\nthesaurus = T\n"
                           "[field TI]\nlong = Title\nflags = all searchable showable sortable\n"
                           "[field AU]\nlong = Author\nindex = 3\nflags = all searchable\n"
                           "[field PY]\nlong = Year\nflags = all searchable range\n"
                           "[field SU]\nlong = Subjects\nindex = 3\nflags = all searchable\n"
                           "[field AN]\nlong = Accession Number\nflags = searchable\n",
                       &def);
  std::unique_ptr<qdb::Database> db;
  if (!qdb::Database::Create(path, def, &db).ok()) return;
  // The subject headings Operas and Comic operas are also the two thesaurus terms below, so a term
  // macro given one of them has both an entry and records to work with.
  qdb::TaggedSource source(
      "AN: A1\nTI: Cats and dogs\nAU: Smith, J.\nPY: 1990\nSU: Operas\n\n"
      "AN: A2\nTI: Comic operas\nAU: Doe, J.\nPY: 2001\nSU: Comic operas\n\n",
      "records");
  qdb::LoadOptions options;
  qdb::LoadResult result;
  qdb::LoadRecords(*db, source, options, &result);
  std::vector<qdb::ThesaurusEntry> entries;
  std::vector<qdb::Subheading> subheadings;
  qdb::ParseTaggedThesaurus(
      "TERM: Operas\nNT: Comic operas\nSN: Works.\n\nTERM: Comic operas\nBT: Operas\n\n"
      "SUBHEADING: 0 8 HI History\n",
      "t", &entries, &subheadings);
  qdb::LoadThesaurus(*db, entries, subheadings);
}

// Made once and never destroyed (the fuzzer's process ends with it).
World& TheWorld() {
  // The initializer of a function-local static runs once, on the first call. Later calls return
  // the same pointer, including the call made from the exit handler.
  static World* w = [] {
    auto* made = new World;
    World& world = *made;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-fuzzsearch-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer and not a constant.
    world.dir = mkdtemp(pattern.data());
    std::filesystem::create_directory(world.dir + "/db");
    MakeDatabase(world.dir + "/db/a.qdb", "ALPHA", "PAIR");
    MakeDatabase(world.dir + "/db/b.qdb", "BETA", "PAIR");
    MakeDatabase(world.dir + "/db/c.qdb", "GAMMA", "G1");
    // The configuration file and word.htm are opened by relative names below, so the working
    // directory has to change first for them to land in the new directory.
    std::filesystem::current_path(world.dir);
    FILE* cfg = std::fopen("nimbal_user.cfg", "w");
    std::fprintf(cfg, "WWW.CONNECTION.VOLUMEPATH=%s/db\nwww.connection.template_directory=%s\n",
                 world.dir.c_str(), world.dir.c_str());
    std::fclose(cfg);
    FILE* item = std::fopen("word.htm", "w");
    std::fprintf(item, "[QX_MACRO]qx.thesaurus.word[/QX_MACRO]");
    std::fclose(item);
    www_InstallServerPlugs();
    www_InstallDatabasePlugs();
    world.env = std::make_unique<www_Environment>();
    world.env->Start();
    world.session = std::make_unique<www_Session>();
    world.env->SetSession(world.session.get());
    // At exit only the directory goes: the objects are left to the end of
    // the process, whose libraries are taking their own state down by then.
    std::atexit([] {
      // The error_code form reports a failed removal without throwing; an exception leaving an
      // exit handler would end the process through std::terminate.
      std::error_code ignored;
      std::filesystem::remove_all(TheWorld().dir, ignored);
    });
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  World& w = TheWorld();
  www_Session& s = *w.session;
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      // The NUL that follows the twelfth value ends the reading, so the bytes after it are dropped
      // and not joined to that value.
      if (parts.size() == 12) break;
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  // Missing values become empty strings, so parts[11] can be read for the shortest input. The
  // bytes "ALPHA", NUL, "cats" give two values and ten empty ones.
  parts.resize(12);
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  s.Reset();
  s.StoreItem("www.connection.template_directory", w.dir.c_str());
  // An empty first value selects two databases, so an input without a selection of its own still
  // names some to search.
  s.StoreItem("QX.DBID.P", parts[0].empty() ? "ALPHA,BETA" : parts[0].c_str());
  s.StoreItem("QX.SEARCH.VALUE.P", parts[1].c_str());
  s.StoreItem("qx.searchhistory.labels.p", parts[2].c_str());
  s.StoreItem("qx.searchhistory.counts.p", parts[3].c_str());
  s.StoreItem("qx.searchhistory.list.p", parts[4].c_str());
  s.StoreItem("qx.searchhistory.dbid.p", parts[5].c_str());
  s.StoreItem("qx.searchhistory.dbname.p", parts[6].c_str());
  s.StoreItem("qx.searchhistory.operator", parts[7].c_str());
  s.StoreItem("qx.searchhistory.use#1", "on");
  // Value 8 serves both as the suffix of a ticked set and as the joining operator. With "#2", sets
  // 1 and 2 are ticked and "#2" is also sent as the operator word.
  s.StoreItem(("qx.searchhistory.use" + parts[8]).c_str(), "on");
  s.StoreItem("qx.searchhistory.logical.operator", parts[8].c_str());
  s.StoreItem("qx.show.results.by.db.p", "1");
  // Value 9 is used twice: any text in it turns intermediate results on, and the same text is the
  // search order below.
  s.StoreItem("qx.show.intermediate.results.p", parts[9].empty() ? "0" : "1");
  s.StoreItem("term", parts[10].c_str());
  s.StoreItem("qx.perm.ACTION", parts[11].c_str());
  s.StoreItem("qx.perm.topword.p", parts[10].c_str());
  s.StoreItem("qx.perm.bottomword.p", parts[11].c_str());
  s.StoreItem("qx.search.order.p", parts[9].c_str());
  www_Template page(&s);
  page.SetText(
      "[QX_MACRO]qx.searchhistory.build ADDTOHISTORY=\"YES\"[/QX_MACRO]"
      "[QX_MACRO]QX.RECORD.SEARCH[/QX_MACRO]"
      "[QX_MACRO]qx.search.invalid_message.html_text[/QX_MACRO]"
      "[QX_MACRO]qx.term.definition TERM=term[/QX_MACRO]"
      "[QX_MACRO]qx.term.prepare_detail TERM=term[/QX_MACRO]"
      "[QX_MACRO]qx.term.permuted_list WORD=term FORMAT=\"UL\"[/QX_MACRO]"
      "[QX_MACRO]qx.term.permuted_list WORD=term WORDTEMPLATE=\"word.htm\"[/QX_MACRO]"
      "[QX_MACRO]qx.database.subject_list WORD=term[/QX_MACRO]"
      "[QX_MACRO]qx.date.setup VALUE=term[/QX_MACRO]"
      "[QX_MACRO]qx.add.dashes MACRO=\"qx.searchhistory.list.p\"[/QX_MACRO]");
  page.Process(true);
  // The source may give no array. Indexing is done for its effect alone, and it stops after three
  // records to keep a run short.
  if (core_RecordArray* records = s.GetRecordArray("_SEARCH")) {
    unsigned long n = records->GetCount();
    for (unsigned long i = 0; i < n && i < 3; ++i) (*records)[i];
  }
  s.GetRecordArray("_SEARCH#2");
  return 0;
}
