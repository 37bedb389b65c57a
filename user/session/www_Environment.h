// www_Environment.h: the process environment of nimbal_user: the loaded
// "nimbal_user.cfg", the database list, the fatal-error handlers and the
// statistics log.
// Invariants:
//  (1) one instance per process (Instance()), constructed by
//      www_UserProcess; it does not own the session.
//  (2) FatalError and AssertionFailed never return.
#ifndef USER_SESSION_WWW_ENVIRONMENT_H
#define USER_SESSION_WWW_ENVIRONMENT_H

#include <ctime>
#include <memory>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Environment.h"
#include "prim/prString.h"

class www_Session;
class core_DatabaseSanctuary;
class core_GroupDBList;
class core_LocalDBList;
class core_TargetDBList;

class www_Environment : public core_Environment {
 public:
  // Makes the database list for a client path and message log; supplied by
  // the database code. Null while none is registered: there is no list.
  using DatabaseListFactory = core_DBList* (*)(www_Environment& env, const prString& clientPath,
                                               const prString& messageLog);
  using DatabaseListDeleter = void (*)(core_DBList* list);
  // Makes the local database list behind the local accounts of
  // "www.connection.accounts_file"; supplied by the login code. Null while
  // none is registered: the local list is open to everyone.
  using LocalListFactory = core_LocalDBList* (*)(www_Environment& env,
                                                 const prString& accountsFile);

  // Configuration "nimbal_user.cfg", messages "qxcore.err".
  www_Environment();
  ~www_Environment() override;

  // core_Environment::Start, then the overrides list {"dbase"}, at least 3
  // file handles to leave, and the process-wide database cache
  // (core_DatabaseSanctuary::Sharer).
  void Start() override;
  [[noreturn]] void FatalError() override;
  [[noreturn]] void AssertionFailed(const char* file, unsigned line, const char* expr) override;

  void SetSession(www_Session* session) { session_ = session; }
  www_Session* GetSession() const { return session_; }

  // The database list for the session's client path, made (or made again
  // when the path changed) on demand; null when none can be made.
  core_DBList* GetDatabaseList();
  // The database-server client path the session configures ("" for none);
  // also sets the message log path.
  prString GetClientPath();
  const prString& MessageLogPath() const { return message_log_; }
  // Makes the database lists: the local list (behind the local accounts
  // when "www.connection.accounts_file" names a file and no database server
  // is configured), the server list for the client path, or a group of
  // both; then the holdings files and the database initialiser.
  void StartHoldings();
  // Releases the unused cached databases and the cache, and the lists.
  void StopHoldings();
  static void SetDatabaseListFactory(DatabaseListFactory make, DatabaseListDeleter drop);
  static void SetLocalListFactory(LocalListFactory make);
  // The function every database opened from the lists is run through once
  // (core_DBList::SetDatabaseInitFunction, set by StartHoldings).
  static void SetDatabaseInitializer(core_DatabaseInitFunction init);

  // ---- statistics log ----
  bool SetStatisticsLog(const char* directory, char separator);
  void EnableStatisticsLog() { statistics_on_ = true; }
  void DisableStatisticsLog() { statistics_on_ = false; }
  bool IsStatisticsLogOn() const { return statistics_on_; }
  void SetStatisticsSubject(const char* text) { statistics_subject_ = text; }
  // Appends one record to directory + "qxslog." + user number + ".log". The
  // user number is this process's own (SetUserNumber), never request text.
  void WriteStatistics(bool withUser, const char* event, const char* extra);
  // The record WriteStatistics writes, without the line feed (for tests).
  prString StatisticsRecord(bool withUser, const char* event, const char* extra,
                            std::time_t when) const;
  prString StatisticsFileName() const;
  void SetUserNumber(std::uint64_t number) { user_number_ = number; }

  // ---- the error log "webuser.log" ----
  // The user line of the reports ("" without a session).
  prString UserLine() const;
  // Appends `text` to "webuser.log" in the working directory; false when it
  // cannot be opened.
  static bool AppendToLog(const char* text);

  static www_Environment* Instance();

 private:
  core_DBList* database_list_ = nullptr;          // one of the three below
  std::unique_ptr<core_LocalDBList> local_list_;  // maybe made by the factory
  core_DBList* server_list_ = nullptr;            // made by the factory, freed by its deleter
  std::unique_ptr<core_GroupDBList> group_list_;
  std::unique_ptr<core_TargetDBList> target_list_;  // when "QDB.TARGETPATH" is set
  bool holdings_started_ = false;                   // StartHoldings ran since the last StopHoldings
  std::unique_ptr<core_DatabaseSanctuary> sanctuary_;
  bool cache_wanted_ = false;  // Start made the cache; StartHoldings makes it again
  www_Session* session_ = nullptr;
  prString client_path_;
  prString message_log_;
  bool statistics_on_ = false;
  prString statistics_directory_;
  char statistics_separator_ = ',';
  prString statistics_subject_;
  std::uint64_t user_number_ = 0;
};

#endif  // USER_SESSION_WWW_ENVIRONMENT_H
