// Any text a browser can put where the full-text and index macros read it
// (the QX URL of a document, a link's target, a tree viewer's path, a
// typed index term, chosen terms and a window size) gives an answer
// without a crash or a hang, and no header line the answer head refused.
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
#include "qdb/engine/Documents.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/TaggedReader.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"

namespace {

// The environment and session are costly to build, so one set is made and shared by all inputs. It
// is never deleted, so no destructors run at exit.
struct World {
  std::string dir;
  std::unique_ptr<www_Environment> env;
  std::unique_ptr<www_Session> session;
};

// The order matters: records are loaded before their documents are indexed, and the entity file
// that the first record declares is stored last. If the database cannot be created, the function
// returns and leaves nothing to search.
void MakeDatabase(const std::string& path) {
  qdb::Definition def;
  qdb::ParseDefinition(
      "[database]\nid = DOCS\nname = Documents\nfi.FT.ContentType = text/html\n"
      "[field TI]\nlong = Title\nflags = all searchable showable focus\n"
      "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable\n"
      "[field FT]\nlong = FT  FULL TEXT\nflags = searchable fulltext sgml\n",
      &def);
  std::unique_ptr<qdb::Database> db;
  if (!qdb::Database::Create(path, def, &db).ok()) return;
  qdb::TaggedSource source(
      "TI: One\nAU: Smith, J.\nFT: <!DOCTYPE doc PUBLIC \"-//A//B//EN\" [<!ENTITY e SYSTEM "
      "\"e.ent\">]><doc><title>One</title><sec><title>S</title><p>x</p></sec></doc>\n\n"
      "TI: Two\nAU: @Doe, A.\nFT: <doc><title>Two</title></doc>\n\n",
      "records");
  qdb::LoadOptions options;
  qdb::LoadResult result;
  qdb::LoadRecords(*db, source, options, &result);
  qdb::IndexDocuments(*db);
  qdb::StoreNamedDocument(*db, {"e.ent", "text/plain", "<!ENTITY x \"y\">"});
}

World& TheWorld() {
  // The static makes the set-up run on the first call only, and later calls return the same
  // object.
  static World* w = [] {
    auto* made = new World;
    World& world = *made;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-fuzzft-XXXXXX").string();
    world.dir = mkdtemp(pattern.data());
    std::filesystem::create_directory(world.dir + "/db");
    MakeDatabase(world.dir + "/db/docs.qdb");
    // The two files below have relative names, so the directory must be changed before they are
    // opened.
    std::filesystem::current_path(world.dir);
    FILE* cfg = std::fopen("nimbal_user.cfg", "w");
    std::fprintf(cfg, "WWW.CONNECTION.VOLUMEPATH=%s/db\nwww.connection.template_directory=%s\n",
                 world.dir.c_str(), world.dir.c_str());
    std::fclose(cfg);
    FILE* note = std::fopen("note.txt", "w");
    std::fprintf(note, "a note");
    std::fclose(note);
    // The plugs are installed and the settings file is written before the environment starts.
    www_InstallServerPlugs();
    www_InstallDatabasePlugs();
    world.env = std::make_unique<www_Environment>();
    world.env->Start();
    world.session = std::make_unique<www_Session>();
    // The environment is handed a bare pointer, while the session stays owned by this struct.
    world.env->SetSession(world.session.get());
    // The handler must be a plain function without captures, so it fetches the directory through
    // TheWorld again. That is possible because the set-up has finished by the time the program
    // exits.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TheWorld().dir, ignored);
    });
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The size limit keeps a single run short.
  if (size > 4096) return 0;
  World& w = TheWorld();
  www_Session& s = *w.session;
  // The input "a", NUL, "b" gives a and b followed by four empty strings. A NUL met in the sixth
  // part ends the split and the rest is dropped, so the indexes 0 to 5 below are valid for any
  // input.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (parts.size() == 6) break;
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  parts.resize(6);
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  // The session lives on between inputs. Resetting it before anything is stored keeps values of
  // the last input from deciding the result of this one, and it is also why the fixed items are
  // stored again.
  s.Reset();
  s.StoreItem("www.connection.template_directory", w.dir.c_str());
  s.StoreItem("QX.DBID.P", "DOCS");
  s.StoreItem("qx.url.p", parts[0].c_str());
  s.StoreItem("target", parts[1].c_str());
  s.StoreItem("path", parts[2].c_str());
  s.StoreItem("QX.FSI.TERM.P", parts[3].c_str());
  s.StoreItem("QX.FSI.FIELDS.P", "AU");
  s.StoreItem("terms", parts[4].c_str());
  s.StoreItem("QX.FSI.HOWMANY.P", parts[5].c_str());
  s.StoreItem("URL.ARGS", "QX.URL.P");
  // The answer is a reference, so its text is copied before the session is reset further down.
  const prString& answer = s.RunCommands();
  // The head is what the answer head made: it ends at its empty line, and
  // no line of it holds a control byte.
  std::string text(answer, answer.GetSize());
  std::size_t end = text.find("\n\n");
  // An answer without an empty line has no end to its head, which counts as a failure even when
  // the input is empty.
  if (end == std::string::npos) abort();
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Line feeds separate the header lines. Any other byte below 0x20, a tab or carriage return
    // included, must have been refused.
    if (c < 0x20 && c != '\n') abort();
  }
  // The second pass sends the same values through a page template instead of a command. It also
  // stores SOURCE, so that the record macros take their record from qx.url.p.
  s.Reset();
  s.StoreItem("www.connection.template_directory", w.dir.c_str());
  s.StoreItem("QX.DBID.P", "DOCS");
  s.StoreItem("qx.url.p", parts[0].c_str());
  s.StoreItem("target", parts[1].c_str());
  s.StoreItem("path", parts[2].c_str());
  s.StoreItem("QX.FSI.TERM.P", parts[3].c_str());
  s.StoreItem("QX.FSI.FIELDS.P", "AU");
  s.StoreItem("terms", parts[4].c_str());
  s.StoreItem("QX.FSI.HOWMANY.P", parts[5].c_str());
  s.StoreItem("SOURCE", "_HOTLINK");
  www_Template page(&s);
  // The unquoted words target, path and terms refer to the items stored above, which is how the
  // input reaches the macro arguments.
  page.SetText(
      "[QX_MACRO]QX.LINK TARGET=target[/QX_MACRO][QX_MACRO]QX.RECORD.RAW.TOC PATH=path[/QX_MACRO]"
      "[QX_MACRO]QX.RECORD.TOC[/QX_MACRO][QX_MACRO]QX.BetweenTOC TOC_TYPE=target[/QX_MACRO]"
      "[QX_MACRO]QX.Record.Toc.Next[/QX_MACRO][QX_MACRO]QX.GETNOTATION TARGET=target[/QX_MACRO]"
      "[QX_MACRO]QX.FSI.LIST TERMLIST=\"t\" RECORDSLIST=\"r\"[/QX_MACRO][QX_MACRO]QX.FSI.LIST[/"
      "QX_MACRO][QX_MACRO]QX.FSI.TOSEARCH MACRO=\"q\" TERMS=terms FIELDS=path[/QX_MACRO]"
      "[QX_MACRO]QX.FSI.COPYTOVARIABLE MACRO=\"c\" FSI=\"TI\" MAX=howmany[/QX_MACRO]"
      "[QX_MACRO]QX.FSI.TOC FSIFIELD=\"AU\"[/QX_MACRO][QX_MACRO]QX.GUIDE.TOC[/QX_MACRO]");
  // The page's text is not examined; this pass looks for crashes and hangs alone.
  page.Process(true);
  return 0;
}
