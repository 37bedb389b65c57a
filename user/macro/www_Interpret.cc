// www_Interpret.cc: the expression reader, iterative over items and
// recursive only for "(", with one shared depth count.
#include "user/macro/www_Interpret.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/AsciiText.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Evaluates the expression language and its comparisons. Interpret starts ReadExpression, which
// moves one shared text pointer forward and calls itself for "(". Bracketed calls, and words
// without a variable value, go to RunMacroCall, whose macros may interpret again. This one count
// therefore covers all three kinds of nesting together, and each tests it before going deeper.
int gDepth = 0;

// Lowers the count on every way out, early returns included.
struct DepthGuard {
  DepthGuard() { ++gDepth; }
  ~DepthGuard() { --gDepth; }
};

bool IsWordEnd(char c) {
  return c == '\0' || std::isspace(static_cast<unsigned char>(c)) || c == '{' || c == '}' ||
         c == '(' || c == ')' || c == '[' || c == ']';
}

void AppendDecoded(std::string& out, const char* text) {
  prString decoded;
  www_Variables::UrlDecode(decoded, text);
  out.append(decoded, decoded.GetSize());
}

// Reads one expression from *p. Stops after a ")" (setting *closed) or at
// the end. False when an unclosed bracket makes the whole result empty.
bool ReadExpression(www_Session* session, const char*& p, std::string& out, bool* closed) {
  // Acted on only at a ")". Without one, the other items keep their values.
  bool emptyWord = false;
  *closed = false;
  while (*p) {
    char c = *p;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++p;
    } else if (c == '{') {
      // The first "}" ends the text, so "{a{b}" gives "a{b".
      const char* end = std::strchr(p + 1, '}');
      if (!end) return false;
      out.append(p + 1, end - p - 1);
      p = end + 1;
    } else if (c == '[') {
      // Counting brackets keeps inner calls whole: "[A [B] C]" hands on "A [B] C".
      int depth = 0;
      const char* q = p;
      for (; *q; ++q) {
        if (*q == '[')
          ++depth;
        else if (*q == ']' && --depth == 0)
          break;
      }
      if (!*q) return false;
      std::string call(p + 1, q - p - 1);
      prString value = RunMacroCall(session, call.c_str());
      if (value.GetSize() == 0) emptyWord = true;
      AppendDecoded(out, value);
      p = q + 1;
    } else if (c == '(') {
      ++p;
      // False travels up through all open levels, so nesting too deep empties the whole result,
      // not just this part.
      if (gDepth >= kMaxInterpretDepth) return false;
      DepthGuard guard;
      std::string inner;
      bool innerClosed = false;
      if (!ReadExpression(session, p, inner, &innerClosed)) return false;
      // An empty inner result does not mark the outer expression as having an empty word.
      out += inner;
    } else if (c == ')') {
      ++p;
      *closed = true;
      if (emptyWord) out.clear();
      return true;
    } else if (c == '}' || c == ']') {
      ++p;  // ends no word and starts none
    } else {
      // The branches above took every character that ends a word, so at least one is consumed here
      // and the loop moves on.
      const char* start = p;
      while (!IsWordEnd(*p)) ++p;
      std::string word(start, p - start);
      const char* value = session->GetNamedItem(word.c_str(), "");
      // Declared outside the test because value may point into it until the text is appended.
      prString called;
      // A variable that exists but is empty also falls through to the macro call.
      if (!*value) {
        called = RunMacroCall(session, word.c_str());
        value = called;
      }
      if (!*value) emptyWord = true;
      AppendDecoded(out, value);
    }
  }
  return true;
}

std::string Upper(const char* text) { return platform::ToUpper(text ? text : ""); }

}  // namespace

prString RunMacroCall(www_Session* session, const char* callText) {
  if (gDepth >= kMaxInterpretDepth) return prString();
  DepthGuard guard;
  bool found = false;
  return DispatchMacro(session, callText, false, &found);
}

prString Interpret(www_Session* session, const char* expression) {
  if (gDepth >= kMaxInterpretDepth) return prString();
  DepthGuard guard;
  const char* p = expression ? expression : "";
  std::string out;
  bool closed = false;
  if (!ReadExpression(session, p, out, &closed)) return prString();
  // A ")" at the top level ends the whole expression; the rest is ignored.
  return prString(out.data(), static_cast<unsigned>(out.size()));
}

bool CompareValues(const char* left, const char* condition, const char* right, const char* type) {
  left = left ? left : "";
  right = right ? right : "";
  std::string c = Upper(condition);
  // A missing type means STRING.
  std::string t = Upper(type && *type ? type : "STRING");
  // EQ and NE compare text whatever the type, so "07" and "7" differ even as numbers.
  if (c == "EQ") return std::strcmp(left, right) == 0;
  if (c == "NE") return std::strcmp(left, right) != 0;
  if (t == "STRING") {
    int r = std::strcmp(left, right);
    if (c == "LT") return r < 0;
    if (c == "GT") return r > 0;
    return false;
  }
  // Negative numbers wrap: "-1" becomes 4294967295 and is greater than "5".
  auto l = static_cast<std::uint32_t>(std::atoi(left));
  auto r = static_cast<std::uint32_t>(std::atoi(right));
  if (c == "LT") return l < r;
  if (c == "GT") return l > r;
  if (c == "LE") return l <= r;
  if (c == "GE") return l >= r;
  return false;
}
