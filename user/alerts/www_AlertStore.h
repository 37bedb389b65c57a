// www_AlertStore.h: the alert files on disk and the process-wide list of
// loaded alerts that mirrors them.
//
// Layout: the alert directory (the setting "qx.alert.path.p") holds one
// directory per alert user; each alert is <id>.def (its variables, one
// "name=value" line each after a first line with the encoded id) and an
// optional <id>.key (a text appended to the alert's request as it stands).
// Every user name and alert id reaches a path only through
// weblib::BuildFileName; alert ids hold no "." (the list names an alert by
// its file name up to the first ".").
//
// An entry of the list is the encoded id, "&", the alert's variables as
// query text, then the key text when one was read.
//
// Invariants:
//  (1) a .def file is only ever replaced whole: it is written to a private
//      file in the same directory, synced, and renamed into place;
//  (2) "qx.password" is never written in the clear: it is sealed with the
//      key of the state files (www_StateCipher) and opened again on loading;
//  (3) no entry has an empty name.
// Errors go to the session's error text (SetError) with the texts the
// operations name, and to the variable "qx.alert.error", which outlives the
// macro and which the pages show.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "prim/prString.h"
#include "weblib/www_Variables.h"

class www_Session;

class www_AlertStore {
 public:
  // The store of the process; `session` receives the errors and gives the
  // settings (the alert directory, the key file).
  static www_AlertStore& Instance();
  void SetSession(www_Session* session) { session_ = session; }
  www_Session* Session() const { return session_; }

  // The alert directory: the setting "qx.alert.path.p", "" when unset.
  prString AlertDirectory() const;
  // True for a name that may be an alert id: a plain name without ".".
  static bool IsAlertId(const std::string& id);
  // alert directory + userid + "/" + alertid + (".key" or ".def"); "" when
  // the directory is unset or a component is not a plain name.
  std::string BuildAlertFilename(const std::string& alertid, const std::string& userid,
                                 bool isKey) const;
  // alert directory + userid; "" as above.
  std::string UserDirectory(const std::string& userid) const;

  // ---- the list ----
  // Position of the entry named `name`, or Count() when none (an empty name
  // is never found).
  std::size_t FindAlert(const char* name) const;
  prString GetAlertRequest(const char* id) const;
  void RemoveAlertEntry(const char* name);
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }
  const prString& Entry(std::size_t i) const { return entries_[i]; }
  // The name of entry `i` (the decoded text before its first "&").
  prString EntryName(std::size_t i) const;
  // The variables of an entry (the part after the name).
  void ParseEntry(const prString& entry, www_Variables& into) const;

  // ---- the files ----
  // Copies the session's alert variables (names beginning "qx.alert",
  // "qx.qdb." or "qdb.", and "qx.username", "qx.password"), with
  // "qx.nextform" = "qx.alert.template", and stores them as the alert
  // "qx.alert.id.p" of user "qx.alert.username".
  bool StoreAlert();
  bool StoreAlertRequest(const std::string& alertid, const std::string& userid,
                         const prString& defText, const prString& keyText);
  // Number of entries afterwards; 0 when the file cannot be opened; -1 for a
  // path without a file name.
  int LoadAlertRequestFile(const std::string& path);
  int LoadAlert(const std::string& user, const std::string& alertid);
  // Number of .def files of the user loaded; 0 with an error when the user
  // directory cannot be made.
  int LoadUserAlerts(const std::string& user);
  bool DeleteAlertFiles(const std::string& alertid, const std::string& userid);
  // Renames alert `from` of `user` to `to`; never replaces an existing alert.
  bool RenameAlert(const std::string& user, const std::string& from, const std::string& to);

  // ---- permission, default and administrator files ----
  // "permissions.sdi" / "defaults.sdi": the global file, then the user's,
  // each stored into the session (the user's values win).
  void ReadSettingsFiles(const char* fileName, const std::string& user);
  // Writes the user's "defaults.sdi" from the session's "qx.default.alert*"
  // variables.
  bool StoreDefaults(const std::string& user);
  // The administrator's alerts, each a set with "FILENAME" = its path, in
  // name order.
  std::vector<std::unique_ptr<www_Variables>> ReadAdminAlerts(const std::string& admin) const;
  // Writes an administrator alert back to its "FILENAME".
  bool WriteAdminAlert(www_Variables& alert);

  // ---- expiry ----
  struct Expiry {
    bool inGrace = false;
    bool expired = false;
  };
  // From "qx.alert.expiredate.p" and "ALERT.GRACE.DAYS" of the session. An
  // empty date never expires.
  Expiry CheckExpiry(std::time_t now) const;

  // The protected form of a password and back (invariant (2)).
  std::string ProtectPassword(const std::string& clear) const;
  std::string RestorePassword(const std::string& stored) const;

 private:
  bool MakeUserDirectory(const std::string& user);

 public:
  // The session's error and "qx.alert.error".
  void SetError(const std::string& text) const;

 private:
  std::string DefText(const std::string& alertid, const prString& defText) const;

  www_Session* session_ = nullptr;
  std::vector<prString> entries_;
  bool keyFileRead_ = false;
  std::string lastKeyFile_;
};

// Writes `text` to `path` through a private file in the same directory that
// is synced and renamed into place (mode 0600). False when any step failed;
// the old file is then untouched.
bool WriteFileReplacing(const std::string& path, const std::string& text);
