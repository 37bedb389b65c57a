// CNTService.h: the service host of nimbald on POSIX.
//
// A small service manager of our own stands in for the system's: in the
// program directory, "Nimbald.svc" registers the service (program path and
// display name), "Nimbald.status" holds "pid state" (states 1-7 as below) and
// is write-locked by the running service, and "Nimbald.ctl" is a datagram
// socket on which the service takes control codes. Events go to syslog
// (ident "Nimbald") and, one line each, to "nimbald.events".
// Invariants:
//  (1) at most one running service per program directory: the status lock.
//  (2) a status whose lock is free reads as Stopped, whatever it says.
#ifndef DAEMON_CNTSERVICE_H
#define DAEMON_CNTSERVICE_H

#include <atomic>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace nimbald {

enum ServiceState {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

enum EventId {
  kEventInstalled = 100,
  kEventRemoved = 101,
  kEventNotRemoved = 102,
  kEventNoHandler = 103,
  kEventInitFailed = 104,
  kEventStarted = 105,
  kEventUnsupported = 106,
  kEventDebug = 107,
  kEventStopped = 108,
};

inline constexpr const char* kRegistrationFile = "Nimbald.svc";
inline constexpr const char* kStatusFile = "Nimbald.status";
inline constexpr const char* kControlSocket = "Nimbald.ctl";
inline constexpr const char* kEventFile = "nimbald.events";
inline constexpr const char* kUnitFile = "Nimbald.service";

class CNTService {
 public:
  explicit CNTService(const char* name);
  virtual ~CNTService();

  // The command line: returns the process's exit code.
  int ParseStandardArgs(int argc, char** argv);

  // Console output goes to standard output; traces to standard error in the
  // console, to syslog (debug) as a service.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Event types: 1 error, 4 information.
  void ReportEvent(int type, int id, const char* insertion = nullptr);

  // Handles one control code (what the service manager would deliver).
  void Handler(unsigned long code);

  bool IsInstalled() const;
  bool Install(int& error);
  bool Uninstall(int& error);
  // The state the service is in now (kStopped when not running).
  int QueryState() const;
  // start/stop/pause/continue: true when the target state was reached.
  bool Control(const char* action);

  // The service main: start pending, OnInit, running, Run, stopped.
  int ServiceMain();

  const std::string& Name() const { return name_; }
  // The directory of the program (or $NIMBAL_HOME, made absolute) and the
  // program's own path.
  static std::string ProgramDirectory();
  static std::string ProgramPath();

  static const char* StateName(int state);

 protected:
  virtual void Run();
  virtual bool OnInit();
  virtual void OnStop();
  virtual void OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  virtual bool OnUserControl(unsigned long code);

  void SetStatus(int state);
  std::atomic<bool> running_{false};
  bool console_ = true;

 private:
  bool OpenStatus();
  void StartControlThread();
  void StopControlThread();
  bool SendControlCode(unsigned char code) const;
  bool SpawnDetached() const;

  std::string name_;
  int major_ = 4;
  int minor_ = 1;
  std::atomic<int> state_{kStopped};
  int exit_code_ = 0;
  platform::UniqueFd status_fd_;  // holds the status file's lock while running
  platform::UniqueFd control_fd_;
  std::atomic<bool> control_stop_{false};
  std::thread control_thread_;
  bool syslog_open_ = false;
};

}  // namespace nimbald

#endif
