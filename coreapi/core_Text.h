// Text comparison of the core library.
#ifndef COREAPI_CORE_TEXT_H
#define COREAPI_CORE_TEXT_H

// <0, 0, >0 as a sorts before, equals or sorts after b, comparing bytes with
// ASCII letters folded to lower case ("PC-437" equals "pc-437"). A null text
// counts as empty.
int core_TextCompare(const char* a, const char* b);

#endif
