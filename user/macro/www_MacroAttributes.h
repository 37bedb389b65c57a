// www_MacroAttributes.h: the attributes of one macro call, as named values.
//
// A value written as a block ([QX_BLOCK]...[/QX_BLOCK]) is kept raw and
// marked interpreted: every read expands it again as a value template with
// the session's variables of that moment, so a loop body sees each round's
// variables. Attribute names compare without regard to case.
#pragma once

#include <map>
#include <string>

#include "prim/prString.h"
#include "weblib/www_Variables.h"

class www_Session;

class www_MacroAttributes : public www_Variables {
 public:
  explicit www_MacroAttributes(www_Session* session);
  ~www_MacroAttributes() override;

  // Fills the set from a call text (see the .cc for the exact rules).
  void Parse(const char* callText);

  // The attribute's text: an interpreted attribute is expanded (dflt when the
  // expansion is empty), any other gives its stored value or dflt. The
  // pointer stays valid until the same attribute is read again or the set
  // is deleted.
  const char* GetString(const char* name, const char* dflt);
  // The same as a number (atol of the expansion, or the stored number).
  long GetLong(const char* name, long dflt);
  // GetString as an owned text.
  prString GetText(const char* name, const char* dflt = "");

  void MarkInterpreted(const char* name);
  bool IsInterpreted(const char* name) const;
  // True when the attribute's value was taken from a session variable (an
  // unquoted value), so that a browser may have chosen it.
  bool IsFromVariable(const char* name) const;
  // The raw stored text (blocks unexpanded); empty when absent.
  prString GetRaw(const char* name) const;

 private:
  void StorePair(const std::string& name, const std::string& value, bool quoted, bool block);

  www_Session* session_;
  std::string interpreted_;   // ",NAME1,NAME2," upper-cased
  std::string fromVariable_;  // the same form
  std::map<std::string, prString> values_;  // expansions, by upper-cased name
};
