// core_Error.cc: the per-thread error levels and the process-wide message
// table behind core_Error.h.
#include "coreapi/core_Error.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps each thread's current error as a code with its text, on a stack of levels, beside a
// message table that all threads share. Setting, resetting and reading act on the innermost open
// level, or on an implicit one while none is open, so an outer level's error survives work done
// inside an inner one.
struct Status {
  long code = 0;
  std::string text;
};

struct Levels {
  std::vector<Status> open;  // innermost last
  Status implicit;           // used while no level is open
  Status& Current() { return open.empty() ? implicit : open.back(); }
};

thread_local Levels levels;

std::mutex message_mutex;
std::map<long, std::string>& Messages() {  // guarded by message_mutex
  // Allocated once and never destroyed, so the table still works for code that runs during process
  // exit.
  static auto* messages = new std::map<long, std::string>;
  return *messages;
}

core_FatalHandler fatal_handler = nullptr;
core_AssertHandler assert_handler = nullptr;

}  // namespace

void core_ErrorReset() {
  Status& s = levels.Current();
  s.code = 0;
  s.text.clear();
}

int core_ErrorPending() { return levels.Current().code != 0 ? 1 : 0; }

long core_ErrorCode() { return levels.Current().code; }

// Points into the current level's string: setting, resetting, opening or closing a level on this
// thread may invalidate it, so copy text that must last.
const char* core_ErrorText() { return levels.Current().text.c_str(); }

void core_ErrorSet(long code, const char* text) {
  Status& s = levels.Current();
  if (code == 0) {
    core_ErrorReset();
    return;
  }
  s.code = code;
  // The caller's text comes first, then the registered message, then the number: code 5 with
  // neither gives "Core error 5".
  if (text != nullptr && *text != '\0') {
    s.text = text;
  } else if (const char* message = core_ErrorMessage(code)) {
    s.text = message;
  } else {
    s.text = "Core error " + std::to_string(code);
  }
}

void core_ErrorOpenLevel() { levels.open.emplace_back(); }

int core_ErrorLevelCount() { return static_cast<int>(levels.open.size()); }

void core_ErrorReleaseLevel() {
  // The outermost open level stays: with two open one is dropped, with one open nothing happens.
  // core_ErrorCloseLast empties the stack.
  if (levels.open.size() >= 2) levels.open.pop_back();
}

void core_ErrorCloseLast() {
  levels.open.clear();
  levels.implicit = Status{};
}

void core_ErrorSetMessage(long code, const char* text) {
  std::lock_guard<std::mutex> lock(message_mutex);
  if (text == nullptr || *text == '\0') {
    Messages().erase(code);
  } else {
    Messages()[code] = text;
  }
}

const char* core_ErrorMessage(long code) {
  std::lock_guard<std::mutex> lock(message_mutex);
  auto it = Messages().find(code);
  return it == Messages().end() ? nullptr : it->second.c_str();
}

void core_ErrorClearMessages() {
  std::lock_guard<std::mutex> lock(message_mutex);
  Messages().clear();
}

void core_SetFatalHandlers(core_FatalHandler fatal, core_AssertHandler assertFailed) {
  fatal_handler = fatal;
  assert_handler = assertFailed;
}

void core_FatalError() {
  if (fatal_handler) fatal_handler();
  // A handler must not return; end the process if it did, or if none is set.
  std::fprintf(stderr, "Fatal error %lx %s\n", core_ErrorCode(), core_ErrorText());
  std::exit(16);
}

void core_AssertionFailed(const char* file, unsigned line, const char* expr) {
  if (assert_handler) assert_handler(file, line, expr);
  // A null string must not reach %s, so it prints as empty.
  std::fprintf(stderr, "Assertion Failed - %s in %s (%u)\n", expr ? expr : "", file ? file : "",
               line);
  std::exit(16);
}
