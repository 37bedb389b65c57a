// The core library's error status: one pending error (a code and a text) per
// thread, kept in a stack of levels, plus the process-wide table of message
// texts by code.
// Invariants:
//  (1) core_ErrorPending() is true exactly when the innermost level holds an
//      error with a non-zero code;
//  (2) core_ErrorLevelCount() is 0 before the first level is opened; every
//      operation works with no level open (an implicit level);
//  (3) texts returned stay valid until the next error call on the same thread.
#ifndef COREAPI_CORE_ERROR_H
#define COREAPI_CORE_ERROR_H

// Clears the pending error of the innermost level.
void core_ErrorReset();
// Non-zero when an error is pending.
int core_ErrorPending();
// The pending error's code, 0 when none.
long core_ErrorCode();
// The pending error's text, "" when none.
const char* core_ErrorText();
// Sets the pending error. A null or empty text takes the message text of
// the code (core_ErrorSetMessage), else "Core error <code>". Code 0 clears.
void core_ErrorSet(long code, const char* text);

// Levels: Open pushes a new, clear level; ReleaseLevel pops the innermost
// level (the error pending there is dropped) when two or more are open;
// CloseLast closes the last level and clears the status.
void core_ErrorOpenLevel();
int core_ErrorLevelCount();
void core_ErrorReleaseLevel();
void core_ErrorCloseLast();

// Message texts by code, process-wide (set at start-up, before threads run
// requests). A null or empty text removes the code's text.
void core_ErrorSetMessage(long code, const char* text);
// The text for code, or null when none is known. The pointer stays valid
// until the code's text is changed.
const char* core_ErrorMessage(long code);
// Removes every message text.
void core_ErrorClearMessages();

// The environment's fatal error and assertion handlers. Until they are
// set, a fatal error writes the pending error to standard error and an
// assertion writes its place; both then end the process with status 16.
using core_FatalHandler = void (*)();
using core_AssertHandler = void (*)(const char* file, unsigned line, const char* expr);
void core_SetFatalHandlers(core_FatalHandler fatal, core_AssertHandler assertFailed);
[[noreturn]] void core_FatalError();
[[noreturn]] void core_AssertionFailed(const char* file, unsigned line, const char* expr);

#endif
