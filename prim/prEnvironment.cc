// prEnvironment.cc: debug output, assertions and the current environment.
#include "prim/prEnvironment.h"

#include <cstdlib>

// Keeps the current environment in one static pointer and sends debug text to a file or to stderr.
// Construction and Start both make an environment current, but only Start opens the file, so text
// written before it goes to stderr. The pointer owns nothing, and when the environment it names is
// destroyed it becomes null rather than going back to an earlier one.
prEnvironment* prEnvironment::env = nullptr;

namespace {
constexpr int kFatalExitCode = 16;
}  // namespace

prEnvironment::prEnvironment(const char* debugFileName)
    : debug_level_(0), idle_rate_(0), debug_file_name_(debugFileName) {
  env = this;
}

// Unlike the other constructor, a copy does not become env.
prEnvironment::prEnvironment(const prEnvironment& other)
    : debug_level_(other.debug_level_),
      idle_rate_(other.idle_rate_),
      debug_file_name_(other.debug_file_name_),
      debug_file_(other.debug_file_) {}

prEnvironment& prEnvironment::operator=(const prEnvironment& other) {
  debug_level_ = other.debug_level_;
  idle_rate_ = other.idle_rate_;
  debug_file_name_ = other.debug_file_name_;
  debug_file_ = other.debug_file_;
  return *this;
}

prEnvironment::~prEnvironment() {
  if (env == this) env = nullptr;
}

void prEnvironment::Start() {
  env = this;
  if (debug_file_name_ == nullptr) return;
  std::FILE* file = std::fopen(debug_file_name_, "w");
  if (file == nullptr) {
    debug_file_.reset();
    return;
  }
  // Drops this object's share of a file from an earlier Start; the deleter runs once no copy uses
  // that file.
  debug_file_.reset(file, [](std::FILE* f) { std::fclose(f); });
}

void prEnvironment::GrimReaper() { std::exit(kFatalExitCode); }

void prEnvironment::Assert(const char* file, unsigned line, const char* expression) {
  if (expression != nullptr) {
    // The mask still has to meet the debug level: at the initial level 0 nothing is printed, yet
    // the exit below follows.
    DebugOut(0xFFFF, "Assertion Failed - %s in %s (%u)", expression, file, line);
  } else {
    DebugOut(0xFFFF, "Assertion Failed - %s (%u)", file, line);
  }
  std::exit(kFatalExitCode);
}

void prEnvironment::vDebugOut(unsigned mask, const char* format, va_list args) {
  if (!CheckDebugLevel(mask)) return;
  std::FILE* out = debug_file_ ? debug_file_.get() : stderr;
  std::vfprintf(out, format, args);
  // Debug output matters most just before a crash: never leave it buffered.
  std::fflush(out);
}

void prEnvironment::DebugOut(unsigned mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vDebugOut(mask, format, args);
  va_end(args);
}
