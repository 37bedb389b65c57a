// www_MacroHelper.h: the macro group that every macro family of the session
// program derives from, its table rows, the handler type, and the
// process-wide registry that creates one object of each group per session.
//
// Invariants:
//  (1) entries_ keeps table order; names are stored upper-cased.
//  (2) matched_ is true exactly when the last Expand() ran one of this
//      group's handlers.
//  (3) a helper is constructed initialised; Init() runs again only after
//      MarkUninitialised() (template arguments do that).
// Single-threaded: the session process runs one request at a time.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prim/prString.h"

class www_Session;
class www_MacroHelper;
class www_MacroAttributes;
class core_RecordArray;
class core_Database;

// A macro's code. `callText` is the whole call (name and attributes,
// trimmed); the returned text replaces the call. The text returned must
// outlive the call: handlers return helper->Output() (or a static).
using MacroHandler = const prString& (*)(const char* callText, www_MacroHelper* helper);

// What a macro does besides returning its text.
//
// kSideEffects marks every macro that changes something outside the page
// and the request's variables: it runs a program, writes, renames or
// deletes a file, sends mail, stores or deletes a user's alerts, histories
// or settings, places an order, starts a run, or ends the process. Such a
// macro refuses inside the untrusted macro scope (www_UntrustedMacroScope.h,
// the calls of a command request and whatever they expand): dispatch
// (www_MacroHelper::Expand) never calls its handler there, and raises the
// error "<NAME> may not be called from a request." with the code "DENIED",
// so the command request answers with that error and runs nothing after
// it. The check is dispatch's alone: a family marks the rows of such macros
// in its table (the third field, or AddEntry's last argument) and writes no
// check of its own. Mark a row when its family is planned, before its
// handler exists, so that the handler can never run unmarked.
enum class MacroEffect {
  kPrintsOnly,   // returns text, may set the request's variables
  kSideEffects,  // see above: refused in the untrusted scope
};

// One row of a static macro table; a table ends with a row whose name is null.
// A null handler marks a macro whose family is not built yet: dispatch passes
// over it.
struct MacroTableRow {
  const char* name;
  MacroHandler handler;
  MacroEffect effect = MacroEffect::kPrintsOnly;
};

// One macro of a group: upper-cased name, description (for QX.MACROLIST),
// handler (may be null), and whether it has side effects.
class MacroEntry {
 public:
  MacroEntry(const char* name, MacroHandler handler, const char* description = "",
             MacroEffect effect = MacroEffect::kPrintsOnly);
  const prString& Name() const { return name_; }
  const prString& Description() const { return description_; }
  MacroHandler Handler() const { return handler_; }
  bool HasSideEffects() const { return effect_ == MacroEffect::kSideEffects; }

  // True when `callText` begins with this name (without regard to case) and
  // the next character is the end of the text or a blank (" " only).
  bool Matches(const char* callText) const;
  // The same with the call's length known, which rejects most entries
  // without comparing names.
  bool Matches(const char* callText, std::size_t callLength) const;

 private:
  prString name_;
  prString description_;
  MacroHandler handler_;
  MacroEffect effect_;
};

class www_MacroHelper {
 public:
  explicit www_MacroHelper(www_Session* session);
  virtual ~www_MacroHelper();
  www_MacroHelper(const www_MacroHelper&) = delete;
  www_MacroHelper& operator=(const www_MacroHelper&) = delete;

  // Dispatch inside this group. Returns the text that replaces the call:
  // the handler's output, or the empty text when no entry matched, when an
  // error was pending before the call, when the macro has side effects and
  // the call runs in the untrusted scope (see MacroEffect), or when the
  // handler raised an error that is cleared at once (see the .cc). Sets
  // Matched() accordingly.
  // The returned text stays valid until the next call of this helper.
  virtual const prString& Expand(const char* callText);
  // True for a helper whose Expand matches names its table does not hold;
  // dispatch then asks it for every call. The base answers false.
  virtual bool DispatchesOwnNames() const { return false; }
  // One-time initialisation; the base only marks the helper initialised.
  virtual void Init();
  // Record source resolver; null when this helper does not serve `sourceName`.
  virtual core_RecordArray* GetRecordArray(const char* sourceName);
  // The open database set of the request; null when this helper has none.
  virtual core_Database* GetDatabaseSet();
  // Per-request reset, called by the session after every request.
  virtual void ResetForRequest();

  // New attribute set of one call; the caller owns and deletes it.
  www_MacroAttributes* ParseAttributes(const char* callText);

  prString& Output() { return output_; }
  www_Session* Session() const { return session_; }
  const prString& Title() const { return title_; }
  const prString& RecordSource() const { return recordSource_; }
  void SetTitle(const char* text);
  void SetRecordSource(const char* text);
  bool Matched() const { return matched_; }
  bool Initialised() const { return initialised_; }
  void MarkUninitialised() { initialised_ = false; }
  unsigned EntryCount() const { return static_cast<unsigned>(entries_.size()); }
  const MacroEntry& Entry(unsigned i) const { return *entries_[i]; }
  // The entry with a handler that `callText` calls, or null.
  const MacroEntry* FindEntry(const char* callText) const;
  // The same for a call's first word, already upper-cased.
  bool HasEntry(std::string_view upperName) const { return index_.count(upperName) != 0; }
  // The call's first word upper-cased into `key` (kMaxNameLength bytes);
  // false when it is too long to name any macro.
  static bool CallKey(const char* callText, char* key, std::size_t* length);
  // Macro names are shorter than this.
  static constexpr std::size_t kMaxNameLength = 128;

  // Anchor that the next form URL of this helper carries; used once.
  void SetJumpTarget(const prString& target) { jumpTarget_ = target; }
  const prString& JumpTarget() const { return jumpTarget_; }

  // LoadTemplateFile: the template lookup. Returns the template text (empty
  // when nothing readable was found); `resolvedName` gets the file name that
  // was looked up, `arguments` the text after its first blank.
  prString LoadTemplateFile(const prString& name, prString* resolvedName, prString* arguments);
  // Whether the last LoadTemplateFile found a readable file (an empty file
  // counts as found).
  bool LastTemplateFound() const { return lastTemplateFound_; }

  // HTML pieces shared by every macro family. Each returns a new text.
  prString MakeOption(const char* value, const char* label, bool selected);
  prString MakeOptionIfListed(const char* value, const char* label, const char* listText);
  prString MakeCheckbox(const char* name, const char* value, const char* label, bool checked);
  prString MakeCheckboxIfListed(const char* name, const char* value, const char* label,
                                const char* listText);
  prString MakeLink(const prString& label, const prString& url, const prString& target,
                    const prString& window);
  prString MakeHotlinkLink(const prString& label, const prString& url, const prString& target,
                           const prString& hotlink);
  // The session link: script name, user number, form or command, database
  // id, arguments, then the jump target (which is cleared).
  prString MakeFormUrl(const prString& form, const prString& databaseId, const prString& args,
                       bool withDatabase);

 protected:
  // Builds the entries from a table ended by a null name, in table order.
  void AddEntries(const MacroTableRow* table);
  // One entry built in code, with its description.
  void AddEntry(const char* name, MacroHandler handler, const char* description,
                MacroEffect effect = MacroEffect::kPrintsOnly);

 private:
  bool initialised_ = true;
  bool matched_ = false;
  www_Session* session_;
  prString output_;
  prString title_;
  prString recordSource_;
  std::vector<std::unique_ptr<MacroEntry>> entries_;
  // Upper-cased name -> first entry of that name with a handler. A call
  // matches exactly the entry named by its first word (names hold no blank).
  std::unordered_map<std::string_view, std::size_t> index_;
  prString jumpTarget_;
  bool lastTemplateFound_ = false;
};

// ---- the registry of helper factories ----

using MacroHelperFactory = www_MacroHelper* (*)(www_Session* session);

// Appends a factory to the process-wide registry. The twelve groups of the
// product are registered first, in their fixed search order, before any
// factory added here; at most 100 factories in all. False when full.
bool RegisterMacroHelper(MacroHelperFactory factory);
// Number of registered factories (the twelve built-in ones included).
int RegisteredMacroHelperCount();
// The folder under user/ of the group made by factory `index` ("search");
// "" for a factory registered later or an index out of range.
const char* MacroHelperFamily(int index);
// Creates one helper per registered factory, in registry order, for `session`,
// and records "ConstructHelpers count=%d". The caller (the session) owns the
// helpers and deletes each of them.
std::vector<std::unique_ptr<www_MacroHelper>> ConstructHelpers(www_Session* session);

// Dispatch over every helper in order, as a template's macro pass does:
// sets `*found` when a helper matched or, with `variableFallback`, when the
// session holds a variable named by the trimmed text. The result is the
// matched helper's answer ("" with an error pending), the variable's value,
// or "". Used by www_MacroExpander and www_Session::ExpandMacro.
prString DispatchMacro(www_Session* session, const char* callText, bool variableFallback,
                       bool* found);
