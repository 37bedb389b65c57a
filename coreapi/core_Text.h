// Text comparison of the core library.
#ifndef COREAPI_CORE_TEXT_H
#define COREAPI_CORE_TEXT_H

// <0, 0, >0 as a sorts before, equals or sorts after b, comparing bytes with
// ASCII letters folded to lower case ("PC-437" equals "pc-437"). A null text
// counts as empty.
int core_TextCompare(const char* a, const char* b);

// The term normaliser: the words of the `length` bytes of src (runs of
// ASCII letters and digits and of bytes 0x80 and above), ASCII letters in
// lower case, joined by single "-". Writes at most `size` - 1 bytes and a
// NUL to dest (nothing when size is 0) and returns the length of the whole
// normalised text, so a result as long as size or longer was cut.
unsigned long core_NormalizeTerm(char* dest, unsigned long size, const char* src,
                                 unsigned long length);

#endif
