// prEnvironment.h: the base of the environment classes: debug level and
// debug output, assertions, idle rate. prEnvironment::env names the
// environment constructed or started last.
//
// Threads: DebugOut may be called from any thread (one vfprintf per call);
// the settings are plain fields, set before threads start.
#ifndef NIMBAL_PRIM_PRENVIRONMENT_H
#define NIMBAL_PRIM_PRENVIRONMENT_H

#include <cstdarg>
#include <cstdio>
#include <memory>

class prEnvironment {
 public:
  // debugFileName is the caller's text, kept (not copied); null means
  // standard error. Becomes prEnvironment::env.
  explicit prEnvironment(const char* debugFileName = nullptr);
  // Copies share the open debug file; it is closed when the last one goes.
  prEnvironment(const prEnvironment& other);
  prEnvironment& operator=(const prEnvironment& other);
  // Closes the debug file when this is its last user; env no longer names it.
  virtual ~prEnvironment();

  // Becomes env; with a debug file name, opens that file for writing
  // (truncating it). A file that cannot be opened leaves output on stderr.
  virtual void Start();
  // Ends the process with exit code 16.
  [[noreturn]] virtual void GrimReaper();
  // Writes "Assertion Failed - ..." with mask 0xFFFF, then exits with code 16.
  // expression may be null.
  [[noreturn]] virtual void Assert(const char* file, unsigned line, const char* expression);
  virtual void SetIdleRate(unsigned rate) { idle_rate_ = rate; }
  virtual bool Idle(bool) { return false; }
  // Writes when CheckDebugLevel(mask): to the debug file, else to stderr.
  virtual void vDebugOut(unsigned mask, const char* format, va_list args);

  void SetDebugLevel(unsigned level) { debug_level_ = level; }
  unsigned GetDebugLevel() const { return debug_level_; }
  bool CheckDebugLevel(unsigned mask) const { return (mask & debug_level_) != 0; }
  unsigned GetIdleRate() const { return idle_rate_; }
  void DebugOut(unsigned mask, const char* format, ...) __attribute__((format(printf, 3, 4)));

  static prEnvironment* env;

 private:
  unsigned debug_level_;
  unsigned idle_rate_;
  const char* debug_file_name_;
  std::shared_ptr<std::FILE> debug_file_;
};

#endif  // NIMBAL_PRIM_PRENVIRONMENT_H
