// www_SupportControl.cc: assignment, conditions, loops and the small value
// macros of the support group.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coreapi/core_Debug.h"
#include "user/macro/www_Interpret.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

using support::Attributes;
using support::Emit;
using support::Upper;

namespace {

// Only the first letter counts, in either case: "yes", "Y" and "yellow" are all true; null and the
// empty string are false.
bool BeginsWithY(const char* text) {
  return text && std::toupper(static_cast<unsigned char>(*text)) == 'Y';
}

// The value part of an assignment, by INTERPRET.
prString AssignValuePart(www_Session* session, const prString& interpret, const prString& value) {
  // Expects `interpret` already upper-cased, as QxAssign passes it. NO takes the value literally,
  // INDIRECT treats it as the name of a variable and takes that variable's content (empty when
  // there is none), and any other word, YES included, goes through Interpret.
  if (interpret == "NO") return value;
  if (interpret == "INDIRECT") {
    const char* v = session->GetNamedItem(value);
    return prString(v ? v : "");
  }
  return Interpret(session, value);
}

// The condition of QX.IF, QX.LOOP and QX.INCLUDE; false for an empty one.
bool EvaluateCondition(www_Session* session, www_MacroAttributes* a, bool* hasCondition) {
  prString condition = a->GetText("CONDITION");
  *hasCondition = condition.GetSize() > 0;
  // Without a condition the operands are not read, and the caller learns through `hasCondition`
  // that this false is not the outcome of a comparison.
  if (!*hasCondition) return false;
  prString left = a->GetText("LeftValue");
  prString right = a->GetText("RightVALUE");
  // Only the right side can be interpreted; the left is compared as GetText returned it.
  if (Upper(a->GetString("INTERPRET", "NO")) == "YES") right = Interpret(session, right);
  bool result = CompareValues(left, condition, right, a->GetString("TYPE", "STRING"));
  if (CoreDebug > 12) {
    std::fprintf(stderr, "\nIf - LeftValue = %s", static_cast<const char*>(left));
    std::fprintf(stderr, "\n     Condition = %s", static_cast<const char*>(condition));
    std::fprintf(stderr, "\n     RightValue = %s", static_cast<const char*>(right));
    std::fprintf(stderr, result ? "\n     Evaluated TRUE" : "\n     Evaluated FALSE");
  }
  return result;
}

// Cuts `text` before its first ":".
prString BeforeColon(const prString& text) {
  // The first colon decides: "CA:California" gives "CA", ":x" gives the empty text, and a text
  // without a colon comes back whole.
  const char* colon = std::strchr(text, ':');
  if (!colon) return text;
  return prString(text, static_cast<unsigned>(colon - static_cast<const char*>(text)));
}

std::string Lower(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Stores a variable and returns the empty text, so the call leaves nothing on the page. ADD is
// tested before SUBTRACT, and both come before plain assignment; the two arithmetic forms ignore
// RESET, INTERPRET and URLENCODED.
const prString& QxAssign(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString name = a->GetText("MACRO");
  prString value = a->GetText("VALUE");
  // DATATYPE "QXC" asks for the core library's search-text conversion; the
  // values this system stores are already in that form, so VALUE stands.
  bool append = a->GetText("APPEND").GetSize() > 0;
  // APPEND overrides RESET, because appending needs the branch below that keeps the current value.
  // Any RESET other than NO replaces it.
  prString reset = append ? prString("NO") : Upper(a->GetString("RESET", "NO"));
  bool urlEncoded = BeginsWithY(a->GetString("URLENCODED", ""));
  prString interpret = Upper(a->GetString("INTERPRET", "NO"));
  prString add = Upper(a->GetString("ADD", "NO"));
  prString subtract = Upper(a->GetString("SUBTRACT", "NO"));
  // Must stay ahead of every store: when MayStore declines the name, the variable keeps its value.
  if (!support::MayStore(a.get(), "MACRO", name)) return Emit(helper, prString());
  prString current(session->GetItem(name, ""));
  prString result;
  if (add == "YES") {
    unsigned sum =
        static_cast<unsigned>(std::atoi(current)) + static_cast<unsigned>(std::atoi(value));
    result = prString(static_cast<unsigned long>(sum));
  } else if (subtract == "YES") {
    auto c = static_cast<unsigned>(std::atoi(current));
    auto v = static_cast<unsigned>(std::atoi(value));
    // Clamped at zero so that the unsigned difference cannot wrap: 5 less 3 gives 2, 3 less 5
    // gives 0.
    result = prString(static_cast<unsigned long>(c > v ? c - v : 0));
  } else {
    if (reset == "NO") {
      // With RESET at its default of NO, a variable that already has text is left alone, so a
      // plain assignment acts as a default value. Only an empty or absent one goes on to be
      // filled.
      if (append)
        result = current;
      else if (current.GetSize())
        return Emit(helper, prString());
      result += AssignValuePart(session, interpret, value);
    } else {
      result = AssignValuePart(session, interpret, value);
    }
    if (urlEncoded) {
      prString decoded;
      www_Variables::UrlDecode(decoded, result);
      result = decoded;
    }
  }
  session->StoreItem(name, static_cast<const char*>(result));
  if (CoreDebug > 12) {
    std::fprintf(stderr, "  Assign %s to %s", static_cast<const char*>(result),
                 static_cast<const char*>(name));
  }
  return Emit(helper, prString());
}

// Reads only the branch that was chosen. Since reading an interpreted block expands it, the macros
// in the other branch do not run. A call without a condition gives the empty text, not ELSE.
const prString& QxIf(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  bool hasCondition = false;
  bool result = EvaluateCondition(helper->Session(), a.get(), &hasCondition);
  if (!hasCondition) return Emit(helper, prString());
  prString out;
  if (result) {
    // The same handler code serves a call spelled QX.LOOP, whose true branch is named TEXT instead
    // of THEN. The trailing blank in the compared eight characters keeps longer names from
    // matching.
    bool isLoop = strncasecmp(callText, "QX.LOOP ", 8) == 0;
    out = a->GetText(isLoop ? "TEXT" : "THEN");
  } else {
    out = a->GetText("ELSE");
  }
  return Emit(helper, out);
}

// Joins the text of successive rounds. A false condition does not end the loop by itself: it
// selects ELSE, and the loop ends when the selected text is empty, as it is when no ELSE was
// given.
const prString& QxLoop(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  long max = session->LoopMax();
  prString out;
  for (long round = 0;; ++round) {
    // Tested before the round is evaluated. With a limit of 3, rounds 0, 1 and 2 run and the
    // warning is set at round 3, even if that round would have produced nothing.
    if (round >= max) {
      session->SetWarning(prString("QX.LOOP stopped after ") + static_cast<unsigned long>(max) +
                          " rounds");
      break;
    }
    // Parsed again every round, so that the condition sees the variables
    // the previous round changed.
    Attributes a(helper->ParseAttributes(callText));
    bool hasCondition = false;
    bool result = EvaluateCondition(session, a.get(), &hasCondition);
    const char* branch = result ? "TEXT" : "ELSE";
    prString text;
    if (a->IsInterpreted(branch)) {
      // A block is expanded by the read itself; expanding its result again
      // would run macro markers that arrived inside variable values.
      text = a->GetText(branch);
    } else {
      www_Template once(session);
      once.SetText(a->GetString(branch, ""));
      text = once.Process(true);
    }
    // When the page budget is exhausted, the text of the current round is dropped and the earlier
    // rounds are kept.
    if (text.GetSize() == 0 || helper->Session()->PageBudget().exhausted()) break;
    out += text;
  }
  return Emit(helper, out);
}

const prString& QxIsInList(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString selections = a->GetText("SELECTIONS");
  prString value = a->GetText("VALUE");
  bool found = false;
  if (selections.GetSize() && value.GetSize()) {
    if (a->IsTrue("INTERPRET", false)) value = Interpret(helper->Session(), value);
    // Only the value is cut at its colon, the list items are not: "CA:California" looks for an
    // item that is exactly "ca".
    std::string needle = Lower(BeforeColon(value));
    std::string hay = Lower(selections);
    // One "|" anywhere makes it the separator, and commas then belong to the items: "a,b|c" holds
    // "a,b" and "c".
    char separator = hay.find('|') != std::string::npos ? '|' : ',';
    // Only item starts can begin a whole-item occurrence.
    for (std::size_t pos = 0; !needle.empty() && pos + needle.size() <= hay.size();) {
      // For "green" in "red,green", position 0 fails, the comma at 3 moves the start to 4, and the
      // match ends at 9, the end of the list. "gre" fails there because "e" follows it, not a
      // separator.
      std::size_t end = pos + needle.size();
      if (hay.compare(pos, needle.size(), needle) == 0 &&
          (end == hay.size() || hay[end] == separator)) {
        found = true;
        break;
      }
      std::size_t next = hay.find(separator, pos);
      if (next == std::string::npos) break;
      pos = next + 1;
    }
  }
  return Emit(helper, a->GetText(found ? "IFTRUE" : "IFFALSE"));
}

// Trimming from the end is enough: a value of nothing but white space shrinks to length 0, as an
// empty one already is.
const prString& QxIsBlank(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString value = a->GetText("VALUE");
  if (a->IsTrue("INTERPRET", false)) value = Interpret(helper->Session(), value);
  const char* text = value;
  std::size_t n = value.GetSize();
  while (n && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  return Emit(helper, a->GetText(n == 0 ? "IFTRUE" : "IFFALSE"));
}

const prString& QxChecked(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString selections = a->GetText("SELECTIONS");
  if (selections.GetSize() == 0) return Emit(helper, prString());
  prString current = a->GetText("CURRENT");
  prString value;
  // CURRENT takes precedence: it is run as a macro call and its result is the value, so VALUE and
  // INTERPRET are not read.
  if (current.GetSize()) {
    value = RunMacroCall(session, current);
  } else {
    value = a->GetText("VALUE");
    if (Upper(a->GetString("INTERPRET", "")) == "YES") value = Interpret(session, value);
  }
  std::string needle = Lower(BeforeColon(value));
  if (needle.empty()) return Emit(helper, prString());
  std::string hay = Lower(selections);
  // An occurrence counts when "," or the end follows it: try only those ends.
  for (std::size_t end = hay.find(',');; end = hay.find(',', end + 1)) {
    std::size_t stop = end == std::string::npos ? hay.size() : end;
    // The size test keeps the subtraction from wrapping below zero. For "7" in "3,7,9", the comma
    // at 1 compares "3", and the comma at 3 compares "7" and matches.
    if (stop >= needle.size() && hay.compare(stop - needle.size(), needle.size(), needle) == 0) {
      return Emit(helper, prString("CHECKED=\"CHECKED\""));
    }
    // Has to leave before the loop's step, since npos + 1 wraps to 0 and would start the scan
    // again.
    if (end == std::string::npos) break;
  }
  return Emit(helper, prString());
}

const prString& QxGetValue(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  const char* value = helper->Session()->GetNamedItem(a->GetText("MACRO"), "");
  prString out;
  // URLENCODE wins when both attributes are given; an unknown variable reads as the empty text.
  if (BeginsWithY(a->GetString("URLENCODE", ""))) {
    www_Variables::UrlEncode(out, value, false);
  } else if (BeginsWithY(a->GetString("URLENCODED", ""))) {
    www_Variables::UrlDecode(out, value);
  } else {
    out = value;
  }
  return Emit(helper, out);
}

const prString& QxValuePart(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  return Emit(helper, BeforeColon(a->GetText("TEXT")));
}

// Counterpart of QxValuePart: "CA:California" gives "California" and "a:b:c" gives "b:c". Without
// a colon both return the whole text.
const prString& QxExpansionPart(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString text = a->GetText("TEXT");
  const char* colon = std::strchr(text, ':');
  return Emit(helper, colon ? prString(colon + 1) : text);
}

const prString& QxGetCounter(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  long base = a->GetLong("base", 1);
  long current = session->GetItem("qx.current.count.p", 0L);
  // A stored 0 reads the same as no counter, so `base` applies then and is otherwise ignored: base
  // 5 gives 5, 6, 7 on successive calls. All calls in the session share this one variable.
  long next = current != 0 ? current + 1 : base;
  session->StoreItem("qx.current.count.p", next);
  char text[32];
  std::snprintf(text, sizeof text, "%ld", next);
  return Emit(helper, prString(text));
}
