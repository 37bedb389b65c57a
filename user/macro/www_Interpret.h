// www_Interpret.h: the small expression language of INTERPRET attributes,
// and the condition test of "QX.IF", "QX.LOOP" and "QX.INCLUDE".
//
// An expression is read left to right, white space between items skipped,
// and the items' values joined:
//   {text}   the text, literally;
//   [call]   the macro call's result, URL-decoded;
//   (expr)   a nested expression; it gives "" when any of its words did;
//   word     the session variable, else the word run as a macro call,
//            URL-decoded.
// An unclosed "{" or "[" empties the whole result; a stray "}" or "]" is
// skipped; a "(" without ")" runs to the end of the text. Nesting (brackets,
// and interpretations started by the calls inside) is bounded by
// kMaxInterpretDepth: deeper expressions give "".
#pragma once

#include "prim/prString.h"

class www_Session;

inline constexpr int kMaxInterpretDepth = 64;

prString Interpret(www_Session* session, const char* expression);

// EQ / NE compare exactly; with type "STRING" LT / GT compare bytes; any
// other type compares atoi values as unsigned 32-bit numbers (LT GT LE GE).
// condition and type are compared upper-cased; anything else is false.
bool CompareValues(const char* left, const char* condition, const char* right, const char* type);

// Runs one macro call through every helper, without the variable fallback.
// Nested runs deeper than kMaxInterpretDepth give "".
prString RunMacroCall(www_Session* session, const char* callText);
