// www_ServerRequests.h: the raw requests that go past the database-client
// classes straight to the core library's request layer: the costs of a
// database and the figures of an account.
//
// A QDBRequest binds the request layer to the session's login target when
// it is made (its event handler, its request server and its log file), so
// that the request reaches the server (or the local accounts) the user is
// logged in on. Without a login target nothing is bound and every request
// fails, leaving zeros.
#pragma once

#include <cstdint>
#include <string>

class core_Database;
class www_LoginTarget;

class QDBRequest {
 public:
  explicit QDBRequest(www_LoginTarget* target);
  bool Bound() const { return bound_; }

 private:
  bool bound_ = false;
};

// The cost per record and per abstract of one database (hundredths). Only
// a server database (type 1) is asked, at most once per process: the answer
// is kept in the database's information ("qdbAdmin.costperrecord",
// "qdbAdmin.costperabstract").
class DatabaseCostRequest : public QDBRequest {
 public:
  explicit DatabaseCostRequest(www_LoginTarget* target) : QDBRequest(target) {}
  // Copies the identifier (at most 16 characters) of the database.
  void SetDatabase(core_Database* db);
  std::uint16_t GetCostPerRecord();
  std::uint16_t GetCostPerAbstract();

 private:
  void MakeKnown();
  core_Database* db_ = nullptr;
  std::string id_;
  std::uint16_t per_record_ = 0;
  std::uint16_t per_abstract_ = 0;
  bool asked_ = false;
};

// The total charge and the charge limit of an account (hundredths), asked
// at most once per object.
class AccountRequest : public QDBRequest {
 public:
  explicit AccountRequest(www_LoginTarget* target) : QDBRequest(target) {}
  // Copies the user name (at most 32 characters).
  void SetUserName(const char* name);
  std::uint32_t GetTotalCharge();
  std::uint32_t GetChargeLimit();

 private:
  void MakeKnown();
  std::string user_;
  std::uint32_t total_ = 0;
  std::uint32_t limit_ = 0;
  bool asked_ = false;
};

// An amount in hundredths as text: 1234 gives "12.34", -250 "-2.50" (the
// sign once, before the units).
std::string AmountText(long long hundredths);
