// www_LoginTarget.h: the error state of a login target (the server
// connection or the local accounts) and what the notifications of a login
// or a call make of it: the session's error text and code and the template
// variables of the login, error and expired-password pages.
//
// The two targets derive from it beside their client-library class and
// forward every notification to the Notice* operation of the same name, so
// a server and the local accounts say the same things in the same words.
// Invariants:
//  (1) all flags start false and all texts empty;
//  (2) the error text only grows until AddErrorText("") clears it;
//  (3) without a session nothing is stored in variables.
#pragma once

#include <string>
#include <vector>

#include "coreapi/core_Request.h"
#include "prim/prString.h"
#include "user/session/www_ServerLink.h"

class www_Session;

class www_LoginTarget : public www_ServerLink {
 public:
  explicit www_LoginTarget(www_Session* session) : session_(session) {}
  // Stops being the session's login target.
  ~www_LoginTarget() override;

  void SetSession(www_Session* session) { session_ = session; }
  www_Session* Session() const { return session_; }

  // ---- www_ServerLink: error state ----
  const prString& ErrorText() const override { return error_text_; }
  void AddErrorText(const prString& text) override;
  const prString& ErrorCode() const override { return error_code_; }
  void SetErrorCode(const prString& code) override;
  bool LoginFailed() const override { return login_failed_; }
  bool Reported() const override { return reported_; }
  bool PasswordChangePending() const override { return password_change_pending_; }
  bool IsNotResponding() const override { return not_responding_; }
  void SetNotResponding(bool on) override { not_responding_ = on; }
  const prString& GetIpAddress() const override { return ip_address_; }
  void SetIpAddress(const prString& address) override { ip_address_ = address; }
  const prString& ExpiredServer() const { return expired_server_; }
  prString TakeChangedPassword() override;

  // ---- what the account macros ask of the target ----
  // The addresses of the servers, in order (local accounts: one, "").
  virtual std::vector<std::string> ServerAddresses() = 0;
  // The name of the server at `address`; "" when it cannot be asked.
  virtual std::string ServerName(const std::string& address) = 0;
  // The message of the day of server i of ServerAddresses (local accounts:
  // the accounts file's); false when there is none or it cannot be asked.
  virtual bool MessageOfTheDay(unsigned long i, std::string* text) = 0;
  // The raw requests of the account pages go through this.
  virtual core_RequestServer* RequestServer() = 0;
  virtual void* EventHandler() = 0;
  virtual const char* RequestLogFile() const = 0;

 protected:
  // The notifications. Texts may be null (taken as empty).
  void NoticeShowMessage(const char* server, const char* message);
  bool NoticeCheckError();
  bool NoticeInvalidUser();
  // True while no valid new password is given; false after handing the new
  // password over with SetLoginPassword.
  bool NoticePasswordExpired(const char* server);
  bool NoticeMaxLoginsExceeded(const char* server);
  void NoticeReportError(const char* server, const char* operation, const char* database, bool show,
                         unsigned number, const char* text1, const char* text2);
  void NoticeProtocolError(const char* textA, unsigned long number, const char* textB);
  bool NoticeNotResponding(const char* textA, const char* textB);
  // Refresh starts with this: a new refresh may report again.
  void ClearRefreshFlags() {
    login_failed_ = false;
    reported_ = false;
  }

 private:
  void Store(const char* name, const prString& value);
  void DebugLine(const prString& text);

  www_Session* session_;
  bool login_failed_ = false;
  bool reported_ = false;
  prString error_text_;
  prString error_code_;
  prString new_password_;
  prString confirm_password_;
  prString changed_password_;  // handed over; taken after the login succeeded
  bool password_change_pending_ = false;
  prString expired_server_;
  bool not_responding_ = false;
  prString ip_address_;
};
