// core_Environment: the process environment of both programs. It loads the
// configuration file and the error-message file, owns the loaded
// configuration and receives the fatal errors and assertions that the core
// library raises.
// Invariants:
//  (1) GetConfiguration() is never null, before and after Start();
//  (2) Start() never fails on a missing or bad file: it reports the problem
//      on the debug output (standard error by default) and goes on;
//  (3) after Start(), the core library's fatal errors and assertions reach
//      this object's FatalError / AssertionFailed.
#ifndef COREAPI_CORE_ENVIRONMENT_H
#define COREAPI_CORE_ENVIRONMENT_H

#include <string>
#include <vector>

#include "coreapi/core_Config.h"
#include "prim/prEnvironment.h"

class core_Environment : public prEnvironment {
 public:
  // configFile: NAME=VALUE settings (core_Config::LoadFile syntax).
  // errorFile: message texts for core error codes (see qdb/README.md).
  // debugFile: where debug output goes (null: standard error), as for
  // prEnvironment. idleRate: the environment's idle rate.
  // Both file names are copied; either may be null (nothing is loaded).
  core_Environment(const char* configFile, const char* errorFile, const char* debugFile,
                   unsigned idleRate);
  ~core_Environment() override;
  core_Environment(const core_Environment&) = delete;
  core_Environment& operator=(const core_Environment&) = delete;

  // Loads the configuration file into GetConfiguration() and the message
  // texts into the core error status, applies "debug.level" (when the
  // configuration holds it) to CoreDebug, and becomes the environment that
  // receives the core library's fatal errors. A missing or unreadable file
  // is reported and start-up goes on with whatever could be read;
  // LoadedAll() tells afterwards whether both files were read.
  void Start() override;
  bool LoadedAll() const { return loadedAll_; }

  // Called by the core library on a fatal error; never returns. The base
  // writes the pending core error to standard error and ends the process
  // through GrimReaper().
  [[noreturn]] virtual void FatalError();
  // Called for an assertion the core library raises; never returns. The
  // base ends the process through prEnvironment::Assert.
  [[noreturn]] virtual void AssertionFailed(const char* file, unsigned line, const char* expr);

  core_Config* GetConfiguration() { return &config_; }
  const core_Config* GetConfiguration() const { return &config_; }

  // Names of configuration sections that the caller wants to take
  // precedence; kept for the database layer, which reads them back.
  void SetOverrides(const std::vector<std::string>& names) { overrides_ = names; }
  const std::vector<std::string>& GetOverrides() const { return overrides_; }

  // The number of low file descriptors (0 .. n-1) that programs started
  // through this environment keep open; 0 until set.
  void SetFileHandlesToLeave(int n) { fileHandlesToLeave_ = n; }
  int GetFileHandlesToLeave() const { return fileHandlesToLeave_; }

  // Loads the holdings files: lhd maps a database id to a holdings code,
  // lhm maps a code to its message (both core_Config::LoadFile syntax). A
  // missing file leaves the holdings empty; returns true when both loaded.
  bool StartHoldings(const char* lhd, const char* lhm);
  const core_Config& GetHoldingsCodes() const { return holdingsCodes_; }
  const core_Config& GetHoldingsMessages() const { return holdingsMessages_; }

  // The file names given at construction ("" for null).
  const std::string& GetConfigFileName() const { return configFile_; }
  const std::string& GetErrorFileName() const { return errorFile_; }

  // The environment that receives the core library's fatal errors (the last
  // one started), or null.
  static core_Environment* Current();

 private:
  void Report(const char* what, const std::string& file, const char* detail);

  std::string configFile_;
  std::string errorFile_;
  core_Config config_;
  core_Config holdingsCodes_;
  core_Config holdingsMessages_;
  std::vector<std::string> overrides_;
  int fileHandlesToLeave_ = 0;
  bool loadedAll_ = false;
};

#endif
