// core_Environment.cc: loading the environment's files and routing the core
// library's fatal errors to the environment.
#include "coreapi/core_Environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "coreapi/core_Debug.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_ErrorStatus.h"

namespace {

// Start loads the configuration and message files, reports trouble on stderr without stopping, and
// only then makes its object the current environment. From that point the two trampolines pass
// fatal errors and failed assertions to the current object, whose handlers end the process with
// status 16. The destructor withdraws the object and the handlers.
std::mutex env_mutex;
core_Environment* current_env = nullptr;  // guarded by env_mutex

// prEnvironment keeps the debug file name's pointer, not a copy, and the
// base is built before our members: keep every name for the process's life
// (one or two environments per process).
const char* KeepName(const char* name) {
  if (name == nullptr) return nullptr;
  static std::mutex keep_mutex;
  // Never deleted, so the names outlast static destruction; a list does not move its strings as it
  // grows, so pointers already returned stay valid.
  static auto* kept = new std::list<std::string>;
  std::lock_guard<std::mutex> lock(keep_mutex);
  kept->emplace_back(name);
  return kept->back().c_str();
}

void FatalTrampoline() {
  // Current() has released env_mutex by the time FatalError runs. That matters because std::exit
  // can destroy a static environment, whose destructor takes the same mutex.
  if (core_Environment* env = core_Environment::Current()) env->FatalError();
}

void AssertTrampoline(const char* file, unsigned line, const char* expr) {
  if (core_Environment* env = core_Environment::Current()) env->AssertionFailed(file, line, expr);
}

}  // namespace

core_Environment::core_Environment(const char* configFile, const char* errorFile,
                                   const char* debugFile, unsigned idleRate)
    : prEnvironment(KeepName(debugFile)),
      configFile_(configFile ? configFile : ""),
      errorFile_(errorFile ? errorFile : "") {
  SetIdleRate(idleRate);
}

core_Environment::~core_Environment() {
  std::lock_guard<std::mutex> lock(env_mutex);
  // If another environment has been started since, it owns the handlers, and destroying this one
  // must not remove them.
  if (current_env == this) {
    current_env = nullptr;
    core_SetFatalHandlers(nullptr, nullptr);
  }
}

core_Environment* core_Environment::Current() {
  std::lock_guard<std::mutex> lock(env_mutex);
  return current_env;
}

void core_Environment::Report(const char* what, const std::string& file, const char* detail) {
  std::fprintf(stderr, "%s \"%s\"%s%s\n", what, file.c_str(), detail && *detail ? ": " : "",
               detail ? detail : "");
}

void core_Environment::Start() {
  prEnvironment::Start();
  // Turns false only when a named file cannot be read; skipped lines are reported but leave it
  // true.
  loadedAll_ = true;
  if (!configFile_.empty()) {
    // Cleared so that an older error is not reported as the reason; if it is still 0 after a
    // failure, the general text is used.
    errno = 0;
    if (!config_.LoadFile(configFile_.c_str(), 0)) {
      loadedAll_ = false;
      Report("cannot read configuration file", configFile_,
             errno ? std::strerror(errno) : "not a readable file");
    } else if (!config_.LoadProblems().empty()) {
      Report("lines skipped in configuration file", configFile_, config_.LoadProblems().c_str());
    }
  }
  if (!errorFile_.empty()) {
    int bad = 0;
    errno = 0;
    if (!core_ErrorStatus::LoadMessages(errorFile_.c_str(), &bad)) {
      loadedAll_ = false;
      Report("cannot read error-message file", errorFile_,
             errno ? std::strerror(errno) : "not a readable file");
    } else if (bad > 0) {
      std::string detail = std::to_string(bad) + " bad lines skipped";
      Report("error-message file", errorFile_, detail.c_str());
    }
  }
  // This form of GetItem ignores the "default." fallback, so a debug.level entry must itself be
  // stored. Passing the present CoreDebug as default keeps it when the value is not a number.
  if (config_.GetItem("debug.level") != nullptr) {
    CoreDebug = static_cast<int>(config_.GetItem("debug.level", static_cast<long>(CoreDebug)));
  }
  std::lock_guard<std::mutex> lock(env_mutex);
  current_env = this;
  core_SetFatalHandlers(FatalTrampoline, AssertTrampoline);
}

void core_Environment::FatalError() {
  std::fprintf(stderr, "Fatal error %lx %s\n", core_ErrorCode(), core_ErrorText());
  GrimReaper();
  std::exit(16);  // an override of GrimReaper must not return; make sure
}

void core_Environment::AssertionFailed(const char* file, unsigned line, const char* expr) {
  Assert(file, line, expr);
  std::exit(16);
}

// Both stores are emptied first, so nothing from an earlier call survives. The second file is
// tried even if the first fails, and a null path counts as failure.
bool core_Environment::StartHoldings(const char* lhd, const char* lhm) {
  holdingsCodes_.SetConfig(nullptr, false);
  holdingsMessages_.SetConfig(nullptr, false);
  bool codes = lhd != nullptr && holdingsCodes_.LoadFile(lhd, 0);
  bool messages = lhm != nullptr && holdingsMessages_.LoadFile(lhm, 0);
  return codes && messages;
}
