// www_UserProcess.h: the session process: start-up, registration with the
// daemon, and the request cycle.
// Invariants:
//  (1) socket_ is empty exactly when there is no daemon connection (alert runs,
//      or a failed registration, which also sets stop).
//  (2) one request is handled at a time, from start to finish.
//  (3) the user directory is empty or ends in "/".
#ifndef USER_SESSION_WWW_USERPROCESS_H
#define USER_SESSION_WWW_USERPROCESS_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"
#include "prim/prString.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"
#include "weblib/TcpLayer.h"
#include "weblib/www_Variables.h"

class www_UserProcess : public TcpLayer {
 public:
  // Prepares the requests of an alert run from its request file; returns
  // their number, or -1 when the file cannot be used. Supplied by the alert
  // code, which also claims the alert and takes the alert store's lock for
  // the rest of the process; without one an alert run has nothing to do.
  using AlertLoader = int (*)(www_UserProcess& process, const prString& alertName,
                              std::vector<prString>& requests);

  www_UserProcess();
  ~www_UserProcess() override;

  virtual void Initialize(int argc, char** argv);
  virtual void Run();
  virtual void CloseConnection();
  // One request message from the daemon into the request text. Waits as long
  // as the daemon sends nothing: only the daemon decides that a session is
  // idle. False (and stop) when the connection fails.
  virtual bool ReadRequest();
  virtual void HandleRequest();
  virtual bool Register();

  static void SetAlertLoader(AlertLoader loader);
  // Makes the document-delivery manager from the process configuration, at
  // the end of start-up. Supplied by the delivery code.
  using DeliveryStarter = void (*)(www_Variables& configuration);
  static void SetDeliveryStarter(DeliveryStarter starter);

  bool Stopped() const { return stop_; }
  std::uint64_t UserNumber() const { return user_number_; }
  const prString& UserDirectory() const { return user_directory_; }
  www_Session& Session() { return *session_; }
  www_Environment& Environment() { return environment_; }
  www_Variables& ProcessConfiguration() { return *configuration_; }
  const prString& AlertName() const { return alert_name_; }
  // The reply of the last request, as sent (or, in an alert run, as built).
  const prString& LastReply() const { return reply_; }
  // For tests: a request text to handle as if read from the daemon.
  void SetRequestText(const prString& text) { request_text_ = text; }

  void ReportText(const char* text) override;

  // Runs of blanks and tabs in `text` become one blank; all else is kept.
  static void CompressWhiteSpace(prString& text);

 private:
  bool IsAlertRun() const { return alert_name_.GetSize() != 0; }
  prString ReplyHead() const;
  // The response frame for `page` (weblib/MessageFraming.h).
  prString ResponseFrame(std::string_view page, bool last) const;
  void ApplyOutputOptions();
  void BuildDonePage(const prString& form);
  bool Export(const prString& destination, prString& problem);
  void SaveStateOrLog();
  // After a request's state is saved: marks the state of a fresh number's
  // first page (and sweeps the marks of others that never came back), or
  // takes the mark off when the user has come back.
  void NoteFirstPage();

  prString request_text_;
  std::int32_t port_ = 0;
  www_Environment environment_;
  std::unique_ptr<www_Session> session_;
  std::unique_ptr<www_Variables> configuration_;
  std::uint64_t user_number_ = 0;
  prString user_directory_;
  platform::UniqueFd socket_;
  bool stop_ = false;
  prString alert_name_;
  std::int32_t alert_count_ = 0;
  std::uint32_t alert_index_ = 0;
  std::vector<prString> alert_requests_;
  prString current_year_;
  prString usage_notice_;
  prString reply_;
  bool fresh_number_ = false;  // started for a number the daemon just drew
  unsigned requests_handled_ = 0;
};

#endif  // USER_SESSION_WWW_USERPROCESS_H
