// www_MacroAttributes.h: the attributes of one macro call, as named values.
//
// A value written as a block ([QX_BLOCK]...[/QX_BLOCK]) is kept raw and
// marked interpreted: every read expands it again as a value template with
// the session's variables of that moment, so a loop body sees each round's
// variables. Attribute names compare without regard to case.
//
// Invariant: the pairs live in a small vector of their own (a call has a
// handful, and every macro call makes a set, so the general store would cost
// several allocations per attribute); the inherited store is filled from the
// vector only when a whole-store operation (walk, query text) is asked for.
// The lookups and StoreItem of this class are the ones to use.
#pragma once

#include <concepts>
#include <map>
#include <string>
#include <vector>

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
  // The session whose variables the values were read from (may be null).
  www_Session* Session() const { return session_; }
  // The raw stored text (blocks unexpanded); empty when absent.
  prString GetRaw(const char* name) const;

  // The store operations, over the attribute pairs (see the invariant).
  const char* GetItem(const char* name, const char* dflt) const;
  long GetItem(const char* name, long dflt) const;
  template <std::integral T>
  long GetItem(const char* name, T dflt) const {
    return GetItem(name, static_cast<long>(dflt));
  }
  const char* GetItem(const char* name) const;
  void StoreItem(const char* name, const char* value);
  bool IsTrue(const char* name, bool dflt) const;
  const prString& ToQueryString();
  const core_ConfigItem* FirstItem();
  const core_ConfigItem* NextItem();

 private:
  struct Pair {
    std::string name;
    std::string value;
  };
  void StorePair(const std::string& name, const std::string& value, bool quoted, bool block);
  const Pair* Find(const char* name) const;
  void Materialize();

  std::vector<Pair> pairs_;
  bool materialized_ = false;
  www_Session* session_;
  std::string interpreted_;                 // ",NAME1,NAME2," upper-cased
  std::string fromVariable_;                // the same form
  std::map<std::string, prString> values_;  // expansions, by upper-cased name
};
