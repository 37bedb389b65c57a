// www_MacroHelper.cc: entries, dispatch inside one group, and the template
// lookup shared by every group.
#include "user/macro/www_MacroHelper.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "coreapi/core_Debug.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_Template.h"
#include "user/macro/www_TemplatePath.h"
#include "user/macro/www_UntrustedMacroScope.h"
#include "user/session/www_Session.h"

namespace {

// Holds what all macro groups share: a table of named handlers, the guarded way to run one,
// template loading, and builders for HTML pieces and links. A group fills its table through
// AddEntries; Expand then finds the entry by the upper-cased first word of the call, checks for
// errors and permission, initialises the group if needed and runs the handler. Whether a call
// matched is kept in matched_, apart from the text, since a matched macro may give nothing.
const prString kEmpty;

}  // namespace

// ---- MacroEntry ----

MacroEntry::MacroEntry(const char* name, MacroHandler handler, const char* description,
                       MacroEffect effect)
    : name_(name),
      description_(description ? description : ""),
      handler_(handler),
      effect_(effect) {
  // The index compares exactly and CallKey upper-cases the name in a call, so the stored name has
  // to be upper case as well.
  name_.UpperCase();
}

bool MacroEntry::Matches(const char* callText) const {
  return Matches(callText, std::strlen(callText));
}

bool MacroEntry::Matches(const char* callText, std::size_t callLength) const {
  std::size_t n = name_.GetSize();
  // The name must end where the text ends or at a blank: "QX.IF" matches "qx.if A" but not
  // "QX.IFX". Nothing past callLength is read.
  if (callLength < n || (callLength > n && callText[n] != ' ')) return false;
  return strncasecmp(callText, name_, n) == 0;
}

// ---- www_MacroHelper ----

www_MacroHelper::www_MacroHelper(www_Session* session) : session_(session) {}

www_MacroHelper::~www_MacroHelper() = default;

void www_MacroHelper::SetTitle(const char* text) { title_ = text; }

void www_MacroHelper::SetRecordSource(const char* text) { recordSource_ = text; }

// The table ends at the first row whose name is null.
void www_MacroHelper::AddEntries(const MacroTableRow* table) {
  std::size_t count = 0;
  while (table[count].name) ++count;
  entries_.reserve(entries_.size() + count);
  for (std::size_t i = 0; i < count; ++i)
    AddEntry(table[i].name, table[i].handler, "", table[i].effect);
}

void www_MacroHelper::AddEntry(const char* name, MacroHandler handler, const char* description,
                               MacroEffect effect) {
  // Entries are held by pointer, so growth of the vector leaves each entry and its name in place,
  // which the index keys depend on.
  entries_.push_back(std::make_unique<MacroEntry>(name, handler, description, effect));
  const MacroEntry& entry = *entries_.back();
  // An entry without a handler is listed but not indexed, so Expand cannot reach it.
  if (!handler) return;
  // The key views the entry's own name, which lives as long as the entry.
  index_.emplace(std::string_view(entry.Name(), entry.Name().GetSize()), entries_.size() - 1);
}

void www_MacroHelper::Init() { initialised_ = true; }

core_RecordArray* www_MacroHelper::GetRecordArray(const char*) { return nullptr; }

core_Database* www_MacroHelper::GetDatabaseSet() { return nullptr; }

void www_MacroHelper::ResetForRequest() {}

// Writes the name without a terminating zero, so the length is needed to read it. A name of
// exactly kMaxNameLength characters fits, and a longer one fails. Only a blank ends the name:
// "qx.if A" gives "QX.IF" and 5.
bool www_MacroHelper::CallKey(const char* callText, char* key, std::size_t* length) {
  std::size_t n = 0;
  for (; callText[n] && callText[n] != ' '; ++n) {
    if (n == kMaxNameLength) return false;
    char c = callText[n];
    key[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  *length = n;
  return true;
}

const MacroEntry* www_MacroHelper::FindEntry(const char* callText) const {
  char key[kMaxNameLength];
  std::size_t n = 0;
  if (!CallKey(callText, key, &n)) return nullptr;
  auto it = index_.find(std::string_view(key, n));
  return it == index_.end() ? nullptr : entries_[it->second].get();
}

const prString& www_MacroHelper::Expand(const char* callText) {
  if (const MacroEntry* entry = FindEntry(callText)) {
    if (CoreDebug > 10)
      std::fprintf(stderr, "\nMatched Macro %s", static_cast<const char*>(entry->Name()));
    // A suppressed call still counts as matched, so that it never falls back
    // to printing a variable of the same name.
    matched_ = true;
    // With an error already pending, no handler runs.
    if (session_->HasError()) return kEmpty;
    if (entry->HasSideEffects() && InUntrustedMacroScope()) {
      // The call came from the browser: refused before anything runs. The
      // error stays pending ("DENIED"), so that the command request answers
      // with it even when the call sat inside an included template.
      session_->SetError(entry->Name() + " may not be called from a request.", false);
      session_->SetErrorCode(prString("DENIED"));
      return kEmpty;
    }
    // Init waits for the first call that passes the checks above. The flag is set here too, so an
    // overriding Init need not set it, and an Init that raises an error is not run again.
    if (!initialised_) {
      Init();
      initialised_ = true;
      if (session_->HasError()) return kEmpty;
    }
    if (CoreDebug > 10) std::fprintf(stderr, " calling its expansion method");
    const prString& result = entry->Handler()(callText, this);
    // Set again because the handler may have run other calls through this same group, and a miss
    // there clears the flag.
    matched_ = true;
    // An error mentioning "resources" is left pending and the result is returned. Any other error
    // is replaced by an empty one unless its code is "DENIED", and the result is dropped unless it
    // contains "portion".
    if (session_->HasError() && !std::strstr(session_->GetError(), "resources")) {
      if (session_->GetErrorCode() != "DENIED") session_->SetError(prString(), true);
      if (!std::strstr(result, "portion")) return kEmpty;
    }
    return result;
  }
  matched_ = false;
  return kEmpty;
}

www_MacroAttributes* www_MacroHelper::ParseAttributes(const char* callText) {
  // No pointer to the new set is kept here, so the caller owns it.
  auto* attributes = new www_MacroAttributes(session_);
  attributes->Parse(callText);
  return attributes;
}

prString www_MacroHelper::LoadTemplateFile(const prString& name, prString* resolvedName,
                                           prString* arguments) {
  // This name, in any case, stands for a built-in page and is tested before any variable or file.
  if (strcasecmp(name, "DatabaseCopyright") == 0) {
    if (resolvedName) *resolvedName = name;
    if (arguments) *arguments = prString();
    lastTemplateFound_ = true;
    return prString(www_Template::CopyrightPage());
  }
  // The name may be a session variable that holds the real file name and its arguments: a value of
  // "hits.htm MAX=5" gives the file "hits.htm" and the arguments "MAX=5". Without such a variable
  // the name itself is split the same way, at the first blank.
  const char* indirect = session_->GetNamedItem(name);
  std::string file = indirect ? indirect : static_cast<const char*>(name);
  std::string args;
  std::size_t blank = file.find(' ');
  if (blank != std::string::npos) {
    args = file.substr(blank + 1);
    file.erase(blank);
  }
  if (resolvedName) *resolvedName = prString(file.c_str());
  if (arguments) *arguments = prString(args.c_str());
  std::string text;
  // The flag tells a missing file from an empty one, since both return empty text. The resolved
  // name is already set by then, so it is available after a failure too.
  lastTemplateFound_ = ReadTemplateFile(session_, file, &text);
  if (!lastTemplateFound_) return prString();
  return prString(text.data(), static_cast<unsigned>(text.size()));
}

// ---- HTML pieces ----

prString www_MacroHelper::MakeOption(const char* value, const char* label, bool selected) {
  prString out("<OPTION ");
  if (selected) out += "SELECTED ";
  out += "VALUE=\"";
  out += value;
  out += "\">";
  out += label;
  out += "</OPTION>\n";
  return out;
}

prString www_MacroHelper::MakeOptionIfListed(const char* value, const char* label,
                                             const char* listText) {
  // Listed means that the value occurs somewhere in the list text, case included; a null or empty
  // list selects nothing.
  bool selected = listText && *listText && std::strstr(listText, value ? value : "");
  return MakeOption(value, label, selected);
}

prString www_MacroHelper::MakeCheckbox(const char* name, const char* value, const char* label,
                                       bool checked) {
  prString out("<INPUT TYPE=\"CHECKBOX\" NAME=\"");
  out += name;
  out += "\" ";
  if (checked) out += "CHECKED=\"CHECKED\" ";
  out += "VALUE=\"";
  out += value;
  out += "\">";
  out += label;
  out += "\n";
  return out;
}

prString www_MacroHelper::MakeCheckboxIfListed(const char* name, const char* value,
                                               const char* label, const char* listText) {
  bool checked = listText && *listText && std::strstr(listText, value ? value : "");
  return MakeCheckbox(name, value, label, checked);
}

namespace {

// "<A HREF="url"" and, when given, " TARGET="target"": the part every anchor
// starts with.
prString AnchorStart(const prString& url, const prString& target) {
  // The tag is left open so that callers can add a click handler before closing it.
  prString out("<A HREF=\"");
  out += url;
  out += "\"";
  if (target.GetSize()) {
    out += " TARGET=\"";
    out += target;
    out += "\"";
  }
  return out;
}

}  // namespace

prString www_MacroHelper::MakeLink(const prString& label, const prString& url,
                                   const prString& target, const prString& window) {
  prString out = AnchorStart(url, target);
  // The click handler runs before the browser follows the link, so a target of the same name loads
  // into the window just opened.
  if (window.GetSize()) {
    out += " onClick=\"window.open('','";
    out += window;
    out += "','scrollbar,status,resizable,width=550,height=400')\"";
  }
  out += ">";
  out += label;
  out += "</A>";
  return out;
}

prString www_MacroHelper::MakeHotlinkLink(const prString& label, const prString& url,
                                          const prString& target, const prString& hotlink) {
  prString out = AnchorStart(url, target);
  // Only whether hotlink is empty matters; its text is not written.
  if (hotlink.GetSize()) out += " onClick=\"top.FollowHotlink()\"";
  out += ">";
  out += label;
  out += "</A>";
  return out;
}

prString www_MacroHelper::MakeFormUrl(const prString& form, const prString& databaseId,
                                      const prString& args, bool withDatabase) {
  const char* script = session_->GetItem("script_name", "");
  // The script name is cut at its own query, so "/run?a=1" continues as "/run?qx.usernumber.p="
  // and the address has one "?".
  const char* query = std::strchr(script, '?');
  prString out(script, query ? static_cast<unsigned>(query - script) : prString::kWholeText);
  out += "?qx.usernumber.p=";
  out += session_->GetItem("qx.usernumber.p", "");
  if (form.GetSize()) {
    out += "&url=yes&qx.nextform=";
    out += form;
  } else {
    out += "&url=cmd";
  }
  if (withDatabase) {
    out += "&qx.dbid.p=";
    // A given id wins over the session's current database. It is URL-encoded here, whereas form
    // and args are added as they stand.
    const char* id = databaseId.GetSize() ? static_cast<const char*>(databaseId)
                                          : session_->GetItem("qx.dbid.p", "");
    www_Variables::UrlEncode(out, id, false);
  }
  if (args.GetSize()) {
    out += "&";
    out += args;
  }
  // The fragment has to come last in the address. It serves one link only: clearing it keeps the
  // next address free of it.
  if (jumpTarget_.GetSize()) {
    out += "#";
    out += jumpTarget_;
    jumpTarget_ = prString();
  }
  return out;
}
