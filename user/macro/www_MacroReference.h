// www_MacroReference.h: every macro the session program knows, read from the
// macro tables of the registered groups, for `nimbal_user --list-macros` and
// the site designers' macro reference (docs/macro-reference.md), which is
// generated from it and checked against it by a test.
#pragma once

#include <string>
#include <vector>

struct MacroReferenceRow {
  std::string family;         // the folder under user/ ("search"); "" for a group added later
  std::string group;          // the group's title
  std::string name;           // upper-cased, as dispatch matches it
  bool built = false;         // false: the family is not built yet, and a call gives nothing
  bool side_effects = false;  // refused in command requests (MacroEffect::kSideEffects)
};

// Every entry of every group, in the groups' search order and table order.
std::vector<MacroReferenceRow> MacroReference();

// One line per macro: family, group, name and the marks ("built" or
// "not-built", "side-effects" or "prints-only"), separated by tabs.
std::string MacroReferenceText(const std::vector<MacroReferenceRow>& rows);

// The reference page in Markdown: a table per family.
std::string MacroReferenceMarkdown(const std::vector<MacroReferenceRow>& rows);
