// www_Alert.h: the macro group for alerts: stored searches run again later,
// whose new records are mailed.
//
// Whose alerts: a macro acts on the alerts of the user logged in on the
// session's connection (or, in an alert run, of the user whose directory
// holds the alert being run), never on a user named by a request or an
// attribute. The administrator's shared alerts and their subscribers are
// managed only by the login named by the setting "alert.admin.username.p".
// Invariants:
//  (1) the alert object and the private variable set live until the
//      per-request reset, which deletes both;
//  (2) every macro that writes, deletes, renames or starts something is
//      marked as a side effect in the table (refused in the untrusted scope).
#pragma once

#include <memory>
#include <string>

#include "user/macro/www_MacroHelper.h"
#include "weblib/www_Variables.h"

class core_SDI;

class www_Alert : public www_MacroHelper {
 public:
  explicit www_Alert(www_Session* session);
  ~www_Alert() override;

  // Source "ALERT": the records new since the alert's baseline.
  core_RecordArray* GetRecordArray(const char* sourceName) override;
  void ResetForRequest() override;

  // The user whose alerts the macros act on: the run's owner in an alert
  // run, else the logged-in user. False, with the session's error set, when
  // there is none (no login, or a user name that cannot name a directory).
  bool Owner(std::string& user);
  // True when the owner is the configured administrator.
  bool IsAdministrator();

  core_SDI* AlertObject() { return alert_.get(); }
  void SetAlertObject(core_SDI* alert);
  www_Variables& Private();
  void DropPrivate() { private_.reset(); }
  bool& ExcludedFetched() { return excludedFetched_; }

  // The owner of the alert this process runs (set by the alert loader).
  static void SetRunOwner(const std::string& user);
  static const std::string& RunOwner();

 private:
  std::unique_ptr<core_SDI> alert_;
  std::unique_ptr<www_Variables> private_;
  bool excludedFetched_ = false;
};

// Registry factory: helper 12 of the fixed search order.
www_MacroHelper* NewAlert(www_Session* session);
