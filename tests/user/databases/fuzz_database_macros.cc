// Any text a browser can put where the database and field macros read it
// (the criteria of a list, the choice and its positions, a set identifier,
// field criteria and words) gives a page without a crash or a hang.
// The input is split at NUL bytes into those values.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DatabaseSanctuary.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Definition.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"

namespace {

// Runs one fixed page of database and field macros over values cut from the input, watching for
// nothing but a crash or a hang. The first call builds three small databases, a configuration
// file, a template and one session in a scratch directory, and later calls reuse them. Each input
// then resets the session, stores its six values as variables and expands the page. The setup
// order matters: files first, then the plugs, the environment and the session.
struct World {
  std::string dir;
  // The environment is handed a plain pointer to the session, so the session has to live for as
  // long as the environment may use it.
  std::unique_ptr<www_Environment> env;
  std::unique_ptr<www_Session> session;
};

// Writes one database with a single record, enough for searches to have something to find. If the
// file cannot be created, it returns without making the database. The local owner lets go of the
// database on return.
void MakeDatabase(const std::string& path, const std::string& id, const std::string& setid) {
  qdb::Definition def;
  qdb::ParseDefinition("[database]\nid = " + id + "\nsetid = " + setid + "\nname = " + id +
                           " catalogue\nL31 = 1\n"
                           "[field TI]\nlong = Title\nflags = all searchable showable sortable\n"
                           "[field AU]\nlong = Author\nindex = 3\nflags = all searchable focus\n"
                           "[field SUBJ]\nlong = Subjects\nmembers = TI,AU\n"
                           "[field AN]\nlong = Accession Number\nflags = searchable\n",
                       &def);
  std::unique_ptr<qdb::Database> db;
  if (!qdb::Database::Create(path, def, &db).ok()) return;
  qdb::TaggedSource source("AN: A1\nTI: Cats and dogs\nAU: Smith, J.\n\n", "records");
  qdb::LoadOptions options;
  qdb::LoadResult result;
  qdb::LoadRecords(*db, source, options, &result);
}

// Made once and never destroyed (the fuzzer's process ends with it).
World& TheWorld() {
  static World* w = [] {
    auto* made = new World;
    World& world = *made;
    // mkdtemp writes the final name over the X characters, so it needs a writable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-fuzzdb-XXXXXX").string();
    world.dir = mkdtemp(pattern.data());
    std::filesystem::create_directory(world.dir + "/db");
    // ALPHA and BETA share a set so that a set identifier can bring up more than one database;
    // GAMMA stands alone.
    MakeDatabase(world.dir + "/db/a.qdb", "ALPHA", "PAIR");
    MakeDatabase(world.dir + "/db/b.qdb", "BETA", "PAIR");
    MakeDatabase(world.dir + "/db/c.qdb", "GAMMA", "G1");
    // The configuration and template files are created under relative names, so the working
    // directory has to be changed before them.
    std::filesystem::current_path(world.dir);
    FILE* cfg = std::fopen("nimbal_user.cfg", "w");
    std::fprintf(cfg, "WWW.CONNECTION.VOLUMEPATH=%s/db\nwww.connection.template_directory=%s\n",
                 world.dir.c_str(), world.dir.c_str());
    std::fclose(cfg);
    FILE* item = std::fopen("item.htm", "w");
    std::fprintf(item,
                 "[QX_MACRO]qx.avail.dbs.item.indent[/QX_MACRO][QX_MACRO]qx.avail.dbs.item.id[/"
                 "QX_MACRO][QX_MACRO]qx.avail.dbs.item.endindent[/QX_MACRO]");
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
      // The error code form is used so that a failed removal does not throw while the process is
      // ending.
      std::error_code ignored;
      std::filesystem::remove_all(TheWorld().dir, ignored);
    });
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Longer inputs are skipped to keep the time for one run bounded.
  if (size > 4096) return 0;
  World& w = TheWorld();
  www_Session& s = *w.session;
  // Starts with one empty part so that the first byte has somewhere to go.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      // A NUL after the sixth part ends the reading, and the bytes behind it are ignored.
      if (parts.size() == 6) break;
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  // Fills up missing values with empty ones: an input of "a", NUL, "b" gives "a", "b" and four
  // empty texts. The stores below can then index all six.
  parts.resize(6);
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  // The session is shared by all inputs; without the reset, variables from one input would affect
  // the next and a crash could not be repeated from its input alone.
  s.Reset();
  s.StoreItem("www.connection.template_directory", w.dir.c_str());
  // The input reaches the macros as variable values and is never pasted into the page text, so the
  // page has the same macros for any input. No part contains a NUL, so passing C strings cuts
  // nothing off.
  s.StoreItem("find", parts[0].c_str());
  s.StoreItem("QX.DBID.P", parts[1].c_str());
  s.StoreItem("qx.dbindex.p", parts[2].c_str());
  s.StoreItem("QX.SETID.P", parts[3].c_str());
  s.StoreItem("fields", parts[4].c_str());
  s.StoreItem("QX.AVAIL.DBS.CRITERIA", parts[5].c_str());
  www_Template page(&s);
  // The order follows the dependencies: the lists come first, then the name macro opens the
  // choice, and the field macros work on it. The families are built before the loop that reads
  // them.
  page.SetText(
      "[QX_MACRO]QX.AVAIL.DBS.FOREACH normalfile=\"item.htm\" titlefile=\"item.htm\" "
      "criteria=find sortby=\"hits\"[/QX_MACRO]"
      "[QX_MACRO]QX.DATABASE.LIST CRITERIA=find SORTLIST=\"YES\"[/QX_MACRO]"
      "[QX_MACRO]QX.DBID.FROMINDEX[/QX_MACRO][QX_MACRO]QX.DBNAME[/QX_MACRO]"
      "[QX_MACRO]QX.AVAIL.DBS.INSET.FOREACH criteria=find TEXT=\"x\"[/QX_MACRO]"
      "[QX_MACRO]QX.FIELD.LIST CRITERIA=fields[/QX_MACRO]"
      "[QX_MACRO]QX.GETFIELDNAME FIELDS=fields ExpandFields=\"YES\"[/QX_MACRO]"
      "[QX_MACRO]QX.FIELD.MAKELIST CRITERIA=fields INDENTFIELDSETS=\"yes\"[/QX_MACRO]"
      "[QX_MACRO]QX.FIELD.BUILDLIST[/QX_MACRO]"
      "[QX_MACRO]qx.field.family.foreach FAMILY=find TEXT=\"y\"[/QX_MACRO]"
      "[QX_MACRO]QX.OPENED.DBS.TAG TAG=fields[/QX_MACRO]");
  page.Process(true);
  return 0;
}
