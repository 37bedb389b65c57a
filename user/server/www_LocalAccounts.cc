// www_LocalAccounts.cc: the local accounts' notifications.
#include "user/server/www_LocalAccounts.h"

// The accounts list is built before the login target, so on destruction the login target goes
// first and unhooks itself from the session.
www_LocalAccounts::www_LocalAccounts(core_Config* config, const char* accountsFile,
                                     www_Session* session)
    : core_AccountsDBList(config, accountsFile), www_LoginTarget(session) {}

// Disconnecting here, while both bases are still whole, lets a notification raised on the way
// reach this class's overrides.
www_LocalAccounts::~www_LocalAccounts() { Disconnect(); }

// The flags must go first: a reported flag left from an earlier login would make NoticeReportError
// drop the new errors.
bool www_LocalAccounts::Refresh() {
  ClearRefreshFlags();
  return core_AccountsDBList::Refresh();
}

void www_LocalAccounts::ShowMessage(const char* server, const char* message) {
  NoticeShowMessage(server, message);
}

bool www_LocalAccounts::InvalidUser(long, long) { return NoticeInvalidUser(); }

bool www_LocalAccounts::PasswordExpired(const char* server, long) {
  return NoticePasswordExpired(server);
}

bool www_LocalAccounts::MaxLoginsExceeded(const char* server, long) {
  return NoticeMaxLoginsExceeded(server);
}

void www_LocalAccounts::ReportError(const char* server, const char* operation, const char* database,
                                    long, bool show, unsigned number, const char* text1,
                                    const char* text2) {
  NoticeReportError(server, operation, database, show, number, text1, text2);
}

std::string www_LocalAccounts::ServerName(const std::string& address) {
  return address.empty() ? GetServerName() : std::string();
}

bool www_LocalAccounts::MessageOfTheDay(unsigned long i, std::string* text) {
  // Index 0 is the single entry of ServerAddresses. For a higher index the caller's text stays
  // untouched.
  if (i != 0) return false;
  *text = GetMessageOfTheDay();
  return !text->empty();
}
