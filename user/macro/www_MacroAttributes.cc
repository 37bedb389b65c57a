// www_MacroAttributes.cc: tokenising a call text into NAME=VALUE pairs.
//
// The rules, applied to a private copy of the call text:
//  (1) outside double quotes, blanks, commas and other white space separate
//      pairs; a single quote counts as a double quote; a backslash makes the
//      next character ordinary;
//  (2) an unquoted value names a session variable and is replaced by its
//      value ("" when absent); a quoted value is literal, with backslashes
//      removed and the character after each kept;
//  (3) a value beginning with "[QX_BLOCK]" (case matters) runs to its
//      balancing "[/QX_BLOCK]" and is kept raw, marked interpreted;
//  (4) the scan of a plain value stops at the first "&", inside quotes too.
#include "user/macro/www_MacroAttributes.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiText.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

namespace {

constexpr const char kBlockStart[] = "[QX_BLOCK]";
constexpr const char kBlockEnd[] = "[/QX_BLOCK]";
constexpr std::size_t kBlockStartLen = sizeof(kBlockStart) - 1;
constexpr std::size_t kBlockEndLen = sizeof(kBlockEnd) - 1;

std::string Upper(const char* text) { return platform::ToUpper(text ? text : ""); }

// Blank, comma, or any other white space of the C locale.
inline bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Scans from `i` under rule (1), turning separators into '&' in place, and
// stops at '&' or, when `stopAtEquals`, at '='. Returns the stop position
// (the text's end when neither came).
std::size_t Scan(std::string& s, std::size_t i, bool stopAtEquals) {
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '\'') {
      s[i] = c = '"';
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsSeparator(c)) {
      s[i] = c = '&';
    }
    if (c == '&' || (stopAtEquals && c == '=')) return i;
    ++i;
  }
  return s.size();
}

// Position just after the "[/QX_BLOCK]" that balances the block opened at
// `start`, or npos when it is missing.
std::size_t FindBlockEnd(const std::string& s, std::size_t start, std::size_t* endMarker) {
  int depth = 0;
  std::size_t i = start;
  while (i < s.size()) {
    if (s.compare(i, kBlockStartLen, kBlockStart) == 0) {
      ++depth;
      i += kBlockStartLen;
    } else if (s.compare(i, kBlockEndLen, kBlockEnd) == 0) {
      if (--depth == 0) {
        *endMarker = i;
        return i + kBlockEndLen;
      }
      i += kBlockEndLen;
    } else {
      ++i;
    }
  }
  return std::string::npos;
}

std::string DropEnclosingQuotes(std::string v) {
  if (!v.empty() && v.front() == '"') {
    v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
  }
  return v;
}

std::string RemoveBackslashes(const std::string& v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size())
      ++i;
    else if (v[i] == '\\')
      continue;
    out += v[i];
  }
  return out;
}

}  // namespace

www_MacroAttributes::www_MacroAttributes(www_Session* session) : session_(session) {}

www_MacroAttributes::~www_MacroAttributes() = default;

void www_MacroAttributes::Parse(const char* callText) {
  std::string s(callText ? callText : "");
  pairs_.reserve(8);
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t stop = Scan(s, pos, true);
    std::string name = s.substr(pos, stop - pos);
    if (stop >= s.size() || s[stop] == '&') {
      StorePair(name, "", false, false);
      pos = stop + 1;
      continue;
    }
    // At '=': the value starts after any white space.
    std::size_t v = stop + 1;
    while (v < s.size() && std::isspace(static_cast<unsigned char>(s[v]))) ++v;
    if (s.compare(v, kBlockStartLen, kBlockStart) == 0) {
      std::size_t endMarker = 0;
      std::size_t after = FindBlockEnd(s, v, &endMarker);
      std::size_t bodyStart = v + kBlockStartLen;
      if (after == std::string::npos) {
        // No end marker: the block is the rest of the call text.
        endMarker = after = s.size();
      }
      while (bodyStart < endMarker && (s[bodyStart] == '\r' || s[bodyStart] == '\n')) ++bodyStart;
      StorePair(name, s.substr(bodyStart, endMarker - bodyStart), false, true);
      pos = after;
      continue;
    }
    bool quoted = v < s.size() && (s[v] == '"' || s[v] == '\'');
    std::size_t end = Scan(s, v, false);
    StorePair(name, s.substr(v, end - v), quoted, false);
    pos = end + 1;
  }
}

void www_MacroAttributes::StorePair(const std::string& name, const std::string& raw, bool quoted,
                                    bool block) {
  if (name.empty()) return;  // nothing could ever read it
  if (block) {
    MarkInterpreted(name.c_str());
    StoreItem(name.c_str(), raw.c_str());
    return;
  }
  std::string value = DropEnclosingQuotes(raw);
  if (!value.empty()) {
    if (!quoted) {
      if (fromVariable_.empty()) fromVariable_ = ",";
      fromVariable_ += Upper(name.c_str()) + ",";
      const char* found = session_ ? session_->GetNamedItem(value.c_str()) : nullptr;
      value = found ? found : "";
    } else if (value.find('\\') != std::string::npos) {
      value = RemoveBackslashes(value);
    }
  }
  StoreItem(name.c_str(), value.c_str());
}

const www_MacroAttributes::Pair* www_MacroAttributes::Find(const char* name) const {
  if (!name) return nullptr;
  for (const Pair& p : pairs_) {
    if (strcasecmp(p.name.c_str(), name) == 0) return &p;
  }
  return nullptr;
}

const char* www_MacroAttributes::GetItem(const char* name, const char* dflt) const {
  const Pair* p = Find(name);
  return p ? p->value.c_str() : dflt;
}

long www_MacroAttributes::GetItem(const char* name, long dflt) const {
  const Pair* p = Find(name);
  if (!p) return dflt;
  const char* text = p->value.c_str();
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  return end == text ? dflt : n;
}

const char* www_MacroAttributes::GetItem(const char* name) const {
  const Pair* p = Find(name);
  return p ? p->value.c_str() : nullptr;
}

void www_MacroAttributes::StoreItem(const char* name, const char* value) {
  if (!name) return;
  const char* v = value ? value : "";
  if (Pair* p = const_cast<Pair*>(Find(name))) {
    p->value = v;
  } else {
    pairs_.push_back(Pair{name, v});
  }
  if (materialized_) www_Variables::StoreItem(name, v);
}

bool www_MacroAttributes::IsTrue(const char* name, bool dflt) const {
  const char* v = GetItem(name);
  if (!v || !*v) return dflt;
  for (const char* yes : {"y", "yes", "t", "true", "1"}) {
    if (strcasecmp(v, yes) == 0) return true;
  }
  return false;
}

void www_MacroAttributes::Materialize() {
  if (materialized_) return;
  materialized_ = true;
  for (const Pair& p : pairs_) www_Variables::StoreItem(p.name.c_str(), p.value.c_str());
}

const prString& www_MacroAttributes::ToQueryString() {
  Materialize();
  return www_Variables::ToQueryString();
}

const core_ConfigItem* www_MacroAttributes::FirstItem() {
  Materialize();
  return www_Variables::FirstItem();
}

const core_ConfigItem* www_MacroAttributes::NextItem() { return www_Variables::NextItem(); }

void www_MacroAttributes::MarkInterpreted(const char* name) {
  if (IsInterpreted(name)) return;
  if (interpreted_.empty()) interpreted_ = ",";
  interpreted_ += Upper(name);
  interpreted_ += ',';
}

namespace {

// True when `list` (",A,B,") holds `name`, compared without regard to case.
bool ListHolds(const std::string& list, const char* name) {
  if (list.empty() || !name) return false;
  std::size_t n = std::strlen(name);
  for (std::size_t pos = 1; pos + n < list.size(); pos = list.find(',', pos) + 1) {
    if (list[pos + n] == ',' && strncasecmp(list.c_str() + pos, name, n) == 0) return true;
  }
  return false;
}

}  // namespace

bool www_MacroAttributes::IsInterpreted(const char* name) const {
  return ListHolds(interpreted_, name);
}

bool www_MacroAttributes::IsFromVariable(const char* name) const {
  return ListHolds(fromVariable_, name);
}

prString www_MacroAttributes::GetRaw(const char* name) const {
  const char* v = GetItem(name);
  return prString(v ? v : "");
}

const char* www_MacroAttributes::GetString(const char* name, const char* dflt) {
  if (!IsInterpreted(name)) return GetItem(name, dflt);
  www_Template block(session_);
  block.SetText(GetItem(name, ""));
  prString& slot = values_[Upper(name)];
  slot = block.Process(true);
  if (slot.GetSize() == 0) return dflt;
  return slot;
}

long www_MacroAttributes::GetLong(const char* name, long dflt) {
  if (!IsInterpreted(name)) return GetItem(name, dflt);
  const char* text = GetString(name, nullptr);
  return text ? std::atol(text) : dflt;
}

prString www_MacroAttributes::GetText(const char* name, const char* dflt) {
  const char* v = GetString(name, dflt);
  return prString(v ? v : "");
}
