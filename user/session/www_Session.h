// www_Session.h: the variable store of the request being handled, with the
// pending error, the warning, the page and the macro helpers.
//
// One session per process, owned by www_UserProcess. Between two requests
// Reset() empties the store; only the helpers, the next form, the page, the
// two state texts and the backup-server fields survive (see Reset()).
// Invariants:
//  (1) the helpers are created once, on the first helper lookup, and live
//      until the session is destroyed, which deletes them.
//  (2) the database-set and record-array caches hold the first non-null
//      answer of the helpers, in helper order, until Reset() or
//      ClearHelperAnswers().
//  (3) the error text is empty exactly when no error is pending.
// Single-threaded: the session process handles one request at a time.
#ifndef USER_SESSION_WWW_SESSION_H
#define USER_SESSION_WWW_SESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/UniqueFd.h"
#include "prim/prString.h"
#include "user/session/www_AnswerHead.h"
#include "user/session/www_FileStamp.h"
#include "user/session/www_PageBudget.h"
#include "weblib/www_Variables.h"

class www_MacroHelper;   // user/macro/www_MacroHelper.h
class www_ServerLink;    // user/session/www_ServerLink.h
class core_Database;     // the opened database set (nm_wrap)
class core_RecordArray;  // a resolved record source (nm_wrap)

class www_Session : public www_Variables {
 public:
  www_Session();
  ~www_Session() override;
  www_Session(const www_Session&) = delete;
  www_Session& operator=(const www_Session&) = delete;

  // ---- The store guard ----------------------------------------------------
  // Where a name about to be stored was chosen.
  enum class NameSource {
    // By the browser: the request text, "QUERY_STRING", template arguments
    // (a form name may come from the request), a macro's target name taken
    // from a variable, and every call inside the untrusted macro scope
    // (www_UntrustedMacroScope.h: command requests).
    kBrowser,
    // By the site: a template's own literal text, a state file this
    // process wrote.
    kSite,
  };
  // The one check before a name chosen at run time is stored; every such
  // store path asks it (the request, QUERY_STRING, template arguments, the
  // state files, and the macros' targets through support::MayStore).
  // Refused from any source: "default." + a protected name or a name of
  // "immutable.attributes" (weblib::IsRefusedDefaultName), so a protected
  // name never falls back to a "default." value set after start-up.
  // Refused from the browser also: every protected name and every name of
  // "immutable.attributes". That list is read from the process
  // configuration (SetSettings), never from the session, which the browser
  // fills. Empty and null names are refused.
  bool MayStore(const char* name, NameSource source) const;

  // ---- Secrets -------------------------------------------------------------
  // A variable read by a name that template or request text gave: a call
  // that prints a variable, an unquoted attribute value, a word of an
  // expression, a form or template name held in a variable. Like GetItem,
  // except that a secret (weblib::IsSecretName: the name contains
  // "password") reads as absent, so no page ever shows one. The code that
  // logs in reads the password by its fixed name with GetItem.
  const char* GetNamedItem(const char* name) const;
  const char* GetNamedItem(const char* name, const char* dflt) const;

  // ---- Request cycle -------------------------------------------------------
  // Null does nothing. Otherwise decodes `text` as query text with overwrite,
  // dropping every name a browser may never set (MayStore from kBrowser),
  // and stores "QX.REQUEST_TEXT".
  void LoadRequest(const char* text);
  // Decodes a non-empty "QUERY_STRING" into the session without overwriting,
  // leaving out the names a browser may never set.
  void MergeQueryString();
  // Empties the session after a request: store, error, error code, caches,
  // answer head, login-wanted, shutdown flag; calls every helper's
  // ResetForRequest().
  void Reset();

  // ---- Form choice, page, command requests --------------------------------
  // False for a command request ("url=cmd") or the form "NONE". A form
  // containing ".." becomes "secviol.htm".
  bool ChooseForm();
  // The page for the chosen form, the logout page, or the error/login form
  // when the page ended with a pending error. The text belongs to the session.
  const prString& BuildPage();
  // The answer of a "url=cmd" request: the answer head (below), then the
  // outputs of the "URL.ARGS" macros; or, when a call leaves an error
  // pending, "Content-type: text/plain\n\n" and the error text. The calls run
  // inside the untrusted macro scope.
  const prString& RunCommands();
  // A header line of the command answer being built. Only this call makes
  // header lines for a command answer: what macros print always follows the
  // head's empty line. False, with a warning, when the name or the value is
  // refused (www_AnswerHead::Set). Emptied by Reset() and at the start of
  // RunCommands().
  bool SetAnswerHeader(const char* name, const prString& value);
  // The status of the command answer being built (www_AnswerHead::SetStatus);
  // false, with a warning, when the text is refused.
  bool SetAnswerStatus(const char* status);
  const www_AnswerHead& AnswerHead() const { return answer_head_; }
  const prString& NextForm() const { return next_form_; }
  prString& Page() { return page_; }

  // ---- Server gate (the login target plugs in through www_ServerLink) -----
  // The login procedure every macro runs before it uses the database
  // server or the databases: hands user name, password and address over,
  // and the server list (the backup once the fail-over was taken); reads
  // the database list again (which logs in when no login holds: a login is
  // made once per connection); and checks that the login holds and offers
  // databases, logging in once more on the default servers when it does
  // not. False, with the reason in the target's error text ("No Username
  // Supplied", "Invalid User.  Please try again.", or what the login met),
  // when the server cannot be used. Without a login target (an open site)
  // only the list is read. The list is read at the first check of a
  // request; later checks of the same request reuse it while the login
  // holds and no server has stopped answering.
  bool EnsureLogin();
  // The same gate under the name the form code uses.
  bool ConnectToServer() { return EnsureLogin(); }
  // Hands user name, password and client address to the login target. False
  // when there is none.
  bool ApplyLogin();
  // The form to show for an expired password, or empty.
  prString ExpiredPasswordForm();
  // The login target (the connection, or the local accounts) is owned by
  // the database lists; null while none exists. Every gate path works, and
  // reports, without one.
  void SetServerLink(www_ServerLink* link) { link_ = link; }
  www_ServerLink* ServerLink() const { return link_; }
  bool LoginWanted() const { return login_wanted_; }
  void SetLoginWanted(bool on) { login_wanted_ = on; }
  bool AddressAccepted() const { return address_accepted_; }
  bool BackupSwitched() const { return backup_switched_; }
  void SetBackupSwitched(bool on) { backup_switched_ = on; }
  const prString& BackupServer() const { return backup_server_; }
  void SetBackupServer(const prString& address) { backup_server_ = address; }
  // The server list last handed to the connection.
  const prString& ServerListText() const { return server_list_; }
  void SetServerListText(const prString& list) { server_list_ = list; }

  // ---- Side effects ---------------------------------------------------------
  // A page may be built twice in one request (after a fail-over to the
  // backup server). A macro with a side effect (mail, store, run, add to the
  // history) makes it once per request and call text: it asks first, and
  // when the same call made it already gives the output of then.
  const prString* SideEffectMade(const char* callText) const;
  void NoteSideEffect(const char* callText, const prString& output);

  // ---- State files ---------------------------------------------------------
  // Fills the partial and complete state texts from the current variables;
  // `formNames` lists the persistent names a form carries (empty when state
  // is saved). Returns the hidden user-number field, or empty.
  const prString& BuildStateTexts(const prString& formNames);
  // Reads the user's state files unless the request's "qx.usernumber.p"
  // equals `number`, then decodes the partial (no "url") or complete text
  // into the session without overwriting. Missing files give empty state.
  void LoadState(std::uint64_t number, const prString& directory);
  // Writes both files (mode 0600, QX.PASSWORD encrypted). False when the
  // partial file cannot be written (also reported on stderr).
  bool SaveState(std::uint64_t number, const prString& directory);
  // Deletes this user's two files, and, when "QX.STATE.DELETE.TIME" is above
  // 0, every state file of the directory older than that many hours.
  void RemoveState(std::uint64_t number, const prString& directory);
  // Sets (`firstPage`) or removes the first-page mark of the user's state
  // files (www_StateSweep.h). Nothing when the state files are switched off.
  void MarkFirstPage(std::uint64_t number, const prString& directory, bool firstPage);
  // Asks for the state texts to be refreshed from the current variables.
  // Building them costs as much as a small page, and every request saves
  // its state (which builds them) after its page, so they are built when
  // next read, here or by SaveState, rather than now.
  void RefreshStateTexts() { state_texts_stale_ = true; }
  const prString& PartialState() {
    BuildStaleStateTexts();
    return partial_state_;
  }
  const prString& CompleteState() {
    BuildStaleStateTexts();
    return complete_state_;
  }
  // The hidden user-number field built by the last BuildStateTexts().
  const prString& HiddenFields() {
    BuildStaleStateTexts();
    return hidden_fields_;
  }

  // ---- Errors and warnings -------------------------------------------------
  // Stores the error (empty clears it) after the core error reset. With
  // `notify` and a non-zero "qx.errors.sent.to.administrator.p" the text is
  // mailed to the administrator with subject "Nimbal Error".
  void SetError(const prString& text, bool notify);
  const prString& GetError() const { return error_text_; }
  bool HasError() const;
  // Stores the error code; "DENIED" keeps an error pending after its macro.
  void SetErrorCode(const prString& code) { error_code_ = code; }
  const prString& GetErrorCode() const { return error_code_; }
  // Stores the warning and "qx.warning.msg.p".
  void SetWarning(const prString& text);
  const prString& GetWarning() const { return warning_text_; }

  // ---- Macro helpers -------------------------------------------------------
  // Asks each helper's Expand in order; the answer of the first that matched,
  // else the empty text.
  const prString& ExpandMacro(const char* callText);
  // The helpers in registration order, created on first call and owned by
  // the session; the vector stays valid until the session is destroyed.
  const std::vector<std::unique_ptr<www_MacroHelper>>& Helpers();
  // The cached first non-null answers of the helpers (see invariant (2)).
  core_Database* GetDatabaseSet();
  core_RecordArray* GetRecordArray(const char* name);
  void ClearHelperAnswers();
  // Comma list with its commas replaced by a chosen separator (database list).
  prString& SeparatorList() { return separator_list_; }

  // ---- Templates -----------------------------------------------------------
  // The work the page now being made may still take.
  www_PageBudget& PageBudget() { return page_budget_; }
  // The macro markers of this process's templates (tests reset them).
  www_TemplateMarkers& TemplateMarkers() { return template_markers_; }
  // A number no earlier call of this process gave, for element names.
  unsigned long NextElementNumber() { return next_element_number_++; }

  // ---- Shutdown (logout macro) ---------------------------------------------
  void RequestShutdown() { shutdown_requested_ = true; }
  bool ShutdownRequested() const { return shutdown_requested_; }

  // ---- Mail ---------------------------------------------------------------
  // Writes `text` to a private temporary file and runs "./" + "qx.mailcmdname"
  // with the file, `to` and `subject`; true when the program exits with 0.
  // False when mail is off ("qx.mailcmd" not "1"), the receiver or a header
  // value is unusable, or the program fails.
  bool SendMail(const prString& to, const prString& subject, const prString& text);
  void SendMessageToAdministrator(const prString& subject, const prString& text);
  // Mails the reply (without its first line when that is the "RESPONSE "
  // line) to each receiver of "qx.export.mailto.p". False when any receiver
  // was refused or failed; the others are still tried.
  bool SendPageAsMail(const prString& reply);

  // ---- Installation settings -----------------------------------------------
  // The process configuration (command line and configuration file); read
  // for installation settings that the request cycle needs before it merges
  // the configuration in (state files, key file). Not owned; may be null.
  void SetSettings(const core_Config* settings) { settings_ = settings; }
  // A session value when stored, else the process configuration's, else dflt.
  prString Setting(const char* name, const char* dflt) const;
  long Setting(const char* name, long dflt) const;
  // WWWID of the state file names ("" counts as "0") and this process's own
  // user number: the state files of any other number are never read (0:
  // no such check, as in alert runs).
  void SetStateIdentity(const prString& wwwid, std::uint64_t ownNumber);

  // ---- Settings shared with the macro engine -------------------------------
  // "qx.loop.max" (default 10000): rounds after which "QX.LOOP" stops with a
  // warning. Read from the session each call, so a configured value applies.
  long LoopMax();

 private:
  void EnsureHelpers();
  bool WriteStateFile(const prString& path, const prString& text);
  void BuildStaleStateTexts() {
    if (state_texts_stale_) BuildStateTexts(prString());
  }
  // Reads a state file, from memory when it is as this process wrote it.
  bool ReadStateFile(const prString& path, prString& text) const;
  prString StateFileName(const char* kind, std::uint64_t number, const prString& directory) const;
  // Deletes the names a state text may not bring back (MayStore from kSite).
  void DropRefusedStateNames();
  void BuildFrom(const prString& form);
  prString Text(const char* name, const char* dflt = "") const;
  // The fail-over: true (after the broken-connection mail) when the page
  // must be built again over the backup server.
  bool TakeFailOver();
  void MailBrokenConnection(const prString& switchingTo);

  prString error_text_;
  prString error_code_;
  prString warning_text_;
  prString separator_list_;
  prString page_;
  www_AnswerHead answer_head_;
  core_Database* database_set_ = nullptr;
  core_RecordArray* record_array_ = nullptr;
  prString record_array_name_;  // the source name record_array_ answers
  prString request_text_;
  prString hidden_fields_;
  std::vector<std::unique_ptr<www_MacroHelper>> helpers_;
  www_PageBudget page_budget_;
  www_TemplateMarkers template_markers_;
  unsigned long next_element_number_ = 0;
  bool helpers_made_ = false;
  prString next_form_;
  bool address_accepted_ = false;
  bool login_wanted_ = false;
  bool login_checked_ = false;                              // EnsureLogin succeeded in this request
  std::unordered_map<std::string, prString> side_effects_;  // call text -> output, this request
  bool backup_switched_ = false;
  bool broken_mail_sent_ = false;  // the broken-connection mail went out
  prString backup_server_;
  prString server_list_;
  prString partial_state_;
  prString complete_state_;
  bool state_texts_stale_ = false;  // RefreshStateTexts() asked; not built since
  bool shutdown_requested_ = false;
  www_ServerLink* link_ = nullptr;
  const core_Config* settings_ = nullptr;
  prString wwwid_ = "0";
  std::uint64_t own_number_ = 0;
  prString expand_result_;
  // A state file as this process last wrote it: the bytes written, the text
  // as a read gives it back, the file's stamp right after the write, and
  // the descriptor it was written through, kept open for the next write.
  struct WrittenStateFile {
    std::string written;
    std::string text;
    www_FileStamp stamp;
    platform::UniqueFd fd;  // kept open for the next write
  };
  void ForgetWrittenStateFiles();
  void ForgetWrittenStateFile(const std::string& path);
  std::unordered_map<std::string, WrittenStateFile> written_;  // by path
};

#endif  // USER_SESSION_WWW_SESSION_H
