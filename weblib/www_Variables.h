// www_Variables.h: a variable set, the form in which every request travels.
//
// A www_Variables is a core_Config (names compare without regard to case)
// that reads and writes query-string text ("name=value&..."), encodes and
// decodes URL escapes, keeps list variables and merges sets.
//
// List variables: a name ending in "." or "|" names a list, stored under the
// name without that final byte. A "." list separates its elements with ","
// ('a,b,c'); a "|" list ends every element with "|" ('a|b|').
//
// Invariants:
//  (1) ToQueryString's text parsed back with ParseQuery gives the same
//      variables (apart from the names it leaves out and double quotes, which
//      become single quotes); a name or value can never add a pair of its own.
//  (2) ToQueryString's text never contains "nmrequest" in any letter case,
//      so it can travel inside a request frame.
//  (3) a "%" that is not followed by two hexadecimal digits is kept as it
//      stands; no decoder reads past the end of its text.
//
// Threads: a set belongs to one thread. UrlEncode keeps its one-entry cache
// per thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "coreapi/core_Config.h"
#include "prim/prString.h"

class www_Variables : public core_Config {
 public:
  www_Variables();
  // Copies the store; the texts start empty and default lookups are on.
  www_Variables(const www_Variables& other);
  www_Variables& operator=(const www_Variables& other);
  ~www_Variables() override;

  // Appends the decoded text to `out`: "%" and two hexadecimal digits give
  // that byte; everything else, "+" included, is copied.
  static void UrlDecode(prString& out, const char* text);
  // Appends the encoded text to `out`. A double quote becomes a single quote;
  // bytes 128-255, control bytes LF, CR and ESC, blank and ! " # $ % ' + , : ;
  // < > ? [ \ ] ^ ` { | } ~ become "%XX"; "&" only when `encodeAmpersand`;
  // the first "=" is kept and every later one becomes %3D.
  static void UrlEncode(prString& out, const char* text, bool encodeAmpersand);
  // Convenience forms returning the result.
  static prString UrlDecoded(const char* text);
  static prString UrlEncoded(const char* text, bool encodeAmpersand);

  // Stores the pairs of a query-string text. Without `overwrite` the first
  // occurrence of a name wins (a "QUERY_STRING" pair always overwrites); list
  // names append. "+" is a blank, "%XX" a byte (a double quote decodes to a
  // single quote), and "&" directly before "%" belongs to the value. A piece
  // without "=" stores its own text as name and value ("logout").
  void ParseQuery(const char* text, bool overwrite);
  void ParseQuery(std::string_view text, bool overwrite);
  // ParseQuery(argv[i], false) for every i from 1.
  void ParseArguments(int argc, char** argv);
  // Stores every non-empty name that core_Config::ResolveTagValue finds in
  // `text`, splitting pieces at `separator`.
  void ParseTagged(const char* text, char separator);

  // True when the name ends in "." or "|".
  static bool IsListName(const char* name);
  // Adds `value` to the list named by `name` (which ends in "." or "|"),
  // unless it already is one of its elements. Exact comparison.
  void AppendToList(const char* name, const char* value);
  // Copies every non-empty variable of `source`; without `overwrite` only
  // names not yet present.
  void Merge(const www_Variables& source, bool overwrite);

  // The set as query-string text: "name=value&" for every variable in store
  // order, leaving out empty names and names beginning "CORE." (names
  // beginning "CRERRORS." or "MM." are always written). Values are encoded
  // with UrlEncode, "&" included; the value of "QUERY_STRING" is written as it
  // stands, because it is query text itself. Ends in "&" unless empty.
  // The text belongs to the set and stays valid until its next change.
  const prString& ToQueryString();

  // Index after the first LF of `text`, or its whole length.
  static int LineLength(const char* text);
  // The text with search escapes resolved: a single quote becomes a double
  // quote unless it stands between two letters or digits (an apostrophe);
  // "+" a blank; ".GT.", ".GE.", ".AMP." (any case) ">", ">=", "&".
  static prString DecodeSearchText(const char* text);
  // Position (from 0) of the variable's value in the comma list `list`,
  // compared without regard to case, blanks before an element skipped; the
  // number of elements when none is equal. An absent variable reads as "".
  int IndexInList(const char* name, const char* list) const;
  // An absent or empty variable gives `dflt`; else true for y, yes, t, true
  // or 1 (any case).
  bool IsTrue(const char* name, bool dflt) const;

  // A text read line by line: SetBodyText resets the cursor, NextBodyLine
  // gives the next line (with its LF) and false at the end.
  void SetBodyText(const prString& text);
  const prString& BodyText() const { return bodyText_; }
  bool NextBodyLine(prString& line);

  void SetModified() { modified_ = 1; }
  bool IsModified() const { return modified_ != 0; }

 private:
  // Stores one decoded pair. `name` is NUL-terminated at name.size().
  void StorePair(std::string_view name, std::string_view value, bool overwrite);
  void AppendToList(std::string_view listName, char kind, std::string_view value);

  prString bodyText_;
  std::int32_t lineCursor_ = -1;
  prString queryText_;
  std::uint8_t modified_ = 0;
};
