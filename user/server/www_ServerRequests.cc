// www_ServerRequests.cc: the cost and account requests.
#include "user/server/www_ServerRequests.h"

#include <cstdio>
#include <cstdlib>

#include "coreapi/core_Config.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_Request.h"
#include "user/server/www_LoginTarget.h"

// Fetches the costs of a database and the charges of an account over the request layer, and
// formats amounts as text. The constructor binds the layer to the login target and then sets the
// flag that Bound() reports. A setter names the subject and clears asked_; the next getter runs
// MakeKnown(), which sends one request block and keeps the numbers, so later getters just read the
// fields. A getter called before its setter finds no subject and gives zero, and the setter
// reopens the question.
QDBRequest::QDBRequest(www_LoginTarget* target) {
  if (!target) return;
  core_RequestBindEventHandler(target->EventHandler());
  core_RequestBindServer(target->RequestServer(), target->RequestLogFile());
  bound_ = true;
}

void DatabaseCostRequest::SetDatabase(core_Database* db) {
  db_ = db;
  // Keeps the first 16 characters; the null tests matter because a std::string cannot be built
  // from a null pointer. db_ itself is borrowed, so the database must outlive the getter calls.
  id_ = db && db->GetId() ? std::string(db->GetId()).substr(0, 16) : "";
  asked_ = false;
}

void DatabaseCostRequest::MakeKnown() {
  if (asked_) return;
  // Set before the checks and the request, so that a failure is not retried by the next getter.
  asked_ = true;
  if (!Bound() || !db_ || db_->GetType() != 1) return;
  core_DBListInfo* info = db_->GetDatabaseInfo();
  // The record key alone decides; the code below stores both keys together. If the abstract key is
  // absent, the current per_abstract_ is the default.
  if (info && info->GetItem("qdbAdmin.costperrecord")) {
    per_record_ = static_cast<std::uint16_t>(info->GetItem("qdbAdmin.costperrecord", per_record_));
    per_abstract_ =
        static_cast<std::uint16_t>(info->GetItem("qdbAdmin.costperabstract", per_abstract_));
    return;
  }
  core_RequestBlock block(21, 424);
  block.AddField("PO", "POSITION", 24, "F");
  block.AddField("DI", "DBID", 36, id_);
  block.AddField("MR", "MAXRECS", 2, "1");
  block.AddReplyField("DI", 16, 36);
  block.AddReplyField("DR", 4, 2);
  block.AddReplyField("DA", 4, 2);
  core_RequestCall(&block, 10007);
  // A failed request leaves the zeroed record.
  per_record_ = static_cast<std::uint16_t>(block.GetNumber("DR"));
  per_abstract_ = static_cast<std::uint16_t>(block.GetNumber("DA"));
  if (info) {
    info->StoreItem("qdbAdmin.costperrecord", static_cast<long>(per_record_));
    info->StoreItem("qdbAdmin.costperabstract", static_cast<long>(per_abstract_));
  }
  core_ErrorReset();
}

std::uint16_t DatabaseCostRequest::GetCostPerRecord() {
  MakeKnown();
  return per_record_;
}

std::uint16_t DatabaseCostRequest::GetCostPerAbstract() {
  MakeKnown();
  return per_abstract_;
}

void AccountRequest::SetUserName(const char* name) {
  user_ = std::string(name ? name : "").substr(0, 32);
  asked_ = false;
}

void AccountRequest::MakeKnown() {
  if (asked_) return;
  asked_ = true;
  // An empty or null name ends here without a request, leaving the figures as they were.
  if (!Bound() || user_.empty()) return;
  core_RequestBlock block(26, 900);
  block.AddField("PO", "POSITION", 24, "F");
  block.AddField("UN", "USERNAME", 52, user_);
  block.AddField("MR", "MAXRECS", 2, "1");
  // Describes 22 reply fields by tag, size and type, though just TD and MC are read afterwards.
  static const struct {
    const char* tag;
    unsigned size;
    unsigned type;
  } kLayout[] = {{"UI", 4, 2},   {"UN", 32, 52}, {"US", 4, 2}, {"CR", 4, 2}, {"UP", 4, 2},
                 {"UD", 64, 24}, {"UR", 64, 24}, {"DL", 4, 2}, {"ND", 4, 2}, {"PE", 4, 2},
                 {"EX", 4, 2},   {"PL", 4, 2},   {"PS", 4, 2}, {"LD", 4, 2}, {"LT", 4, 2},
                 {"TL", 4, 2},   {"TT", 4, 2},   {"TD", 4, 2}, {"TC", 4, 2}, {"MC", 4, 2},
                 {"ML", 4, 2},   {"CL", 4, 2}};
  for (const auto& f : kLayout) block.AddReplyField(f.tag, f.size, f.type);
  core_RequestCall(&block, 10004);
  total_ = block.GetNumber("TD");
  limit_ = block.GetNumber("MC");
}

std::uint32_t AccountRequest::GetTotalCharge() {
  MakeKnown();
  return total_;
}

std::uint32_t AccountRequest::GetChargeLimit() {
  MakeKnown();
  return limit_;
}

std::string AmountText(long long hundredths) {
  // Negates in unsigned arithmetic, because the most negative long long has no positive
  // counterpart.
  unsigned long long magnitude =
      hundredths < 0 ? 0ull - static_cast<unsigned long long>(hundredths) : hundredths;
  char text[48];
  // The sign is taken from the whole value, since the units may be zero: -5 gives magnitude 5,
  // units 0 and remainder 05, so "-0.05".
  std::snprintf(text, sizeof text, "%s%llu.%02llu", hundredths < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return text;
}
