// www_MacroReference.cc: the macro tables as text.
#include "user/macro/www_MacroReference.h"

#include <memory>

#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Session.h"

std::vector<MacroReferenceRow> MacroReference() {
  // A session of its own: the groups are built for a session, and building
  // them reads nothing and opens nothing.
  auto session = std::make_unique<www_Session>();
  std::vector<MacroReferenceRow> rows;
  const auto& groups = session->Helpers();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const www_MacroHelper* group = groups[g].get();
    for (unsigned i = 0; i < group->EntryCount(); ++i) {
      const MacroEntry& entry = group->Entry(i);
      MacroReferenceRow row;
      row.family = MacroHelperFamily(static_cast<int>(g));
      row.group = static_cast<const char*>(group->Title());
      row.name = static_cast<const char*>(entry.Name());
      row.built = entry.Handler() != nullptr;
      row.side_effects = entry.HasSideEffects();
      rows.push_back(row);
    }
  }
  return rows;
}

std::string MacroReferenceText(const std::vector<MacroReferenceRow>& rows) {
  std::string text;
  for (const MacroReferenceRow& r : rows) {
    text += r.family + "\t" + r.group + "\t" + r.name + "\t" + (r.built ? "built" : "not-built") +
            "\t" + (r.side_effects ? "side-effects" : "prints-only") + "\n";
  }
  return text;
}

namespace {

// A table cell: "|" would end the cell.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\";
    out += c;
  }
  return out;
}

}  // namespace

std::string MacroReferenceMarkdown(const std::vector<MacroReferenceRow>& rows) {
  std::string text =
      "# Macro reference\n"
      "\n"
      "Every macro of the session program's macro tables, family by family, in the order\n"
      "in which a call is matched. This page is generated; do not edit it. After a change\n"
      "to a macro table, write it again with\n"
      "\n"
      "    build/bin/nimbal_user --list-macros --format=markdown > docs/macro-reference.md\n"
      "\n"
      "(a test fails while the page and the tables disagree). How to call macros, and what\n"
      "a page sees, is in [the site designers' guide](site-guide.md).\n"
      "\n"
      "- **built**: yes when the macro works in this version. A macro whose family is not\n"
      "  built yet is known by name but gives nothing; with `debug.templates=yes` the\n"
      "  session log names each such call (see the guide).\n"
      "- **side effects**: yes for a macro that runs, writes, deletes, mails, stores,\n"
      "  orders or ends something. Such a macro refuses inside a command request and in\n"
      "  whatever that request expands, so a browser can never call it by sending its name.\n";
  // One section per family, in the order the families are first searched;
  // inside it the macros in search order.
  std::vector<std::string> families;
  for (const MacroReferenceRow& r : rows) {
    bool seen = false;
    for (const std::string& f : families) seen = seen || f == r.family;
    if (!seen) families.push_back(r.family);
  }
  for (const std::string& family : families) {
    text += "\n## " + (family.empty() ? std::string("Other groups") : "user/" + family + "/") +
            "\n\n| macro | group | built | side effects |\n|---|---|---|---|\n";
    for (const MacroReferenceRow& r : rows) {
      if (r.family != family) continue;
      text += "| `" + Cell(r.name) + "` | " + Cell(r.group) + " | " + (r.built ? "yes" : "no") +
              " | " + (r.side_effects ? "yes" : "no") + " |\n";
    }
  }
  return text;
}
