// www_QDBConnection.cc: the connection's notifications and server list.
#include "user/server/www_QDBConnection.h"

www_QDBConnection::www_QDBConnection(core_Config* env, const char* clientPath,
                                     const char* msgLogPath, www_Session* session)
    : core_QDBConnection(env, clientPath, msgLogPath), www_LoginTarget(session) {}

// Disconnects while the login target still exists, so notifications raised meanwhile find its
// state and the session link intact.
www_QDBConnection::~www_QDBConnection() { Disconnect(); }

// The flags are cleared before the library starts, because its notifications during the refresh
// set them again and LoginFailed and Reported then describe this attempt.
bool www_QDBConnection::Refresh() {
  ClearRefreshFlags();
  return core_QDBConnection::Refresh();
}

void www_QDBConnection::ShowMessage(const char* server, const char* message) {
  NoticeShowMessage(server, message);
}

bool www_QDBConnection::CheckError(long, long) { return NoticeCheckError(); }

bool www_QDBConnection::InvalidUser(long, long) { return NoticeInvalidUser(); }

bool www_QDBConnection::PasswordExpired(const char* server, long) {
  return NoticePasswordExpired(server);
}

bool www_QDBConnection::MaxLoginsExceeded(const char* server, long) {
  return NoticeMaxLoginsExceeded(server);
}

void www_QDBConnection::ReportError(const char* server, const char* operation, const char* database,
                                    long, bool show, unsigned number, const char* text1,
                                    const char* text2) {
  NoticeReportError(server, operation, database, show, number, text1, text2);
}

void www_QDBConnection::ProtocolError(const char* textA, unsigned long number, const char* textB) {
  NoticeProtocolError(textA, number, textB);
}

bool www_QDBConnection::NotResponding(const char* textA, const char* textB, long, long) {
  return NoticeNotResponding(textA, textB);
}

// The pointers borrow the characters of the caller's strings and are valid only while that vector
// is unchanged. An empty list is passed as null with count 0.
void www_QDBConnection::HandServerList(const std::vector<std::string>& addresses) {
  std::vector<const char*> pointers;
  for (const std::string& a : addresses) pointers.push_back(a.c_str());
  PokeServerList(pointers.empty() ? nullptr : pointers.data(), pointers.size());
}

std::vector<std::string> www_QDBConnection::ServerAddresses() {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < GetServerCount(); ++i) {
    const char* a = GetServerAddress(i);
    // A null address still takes a place as "", so position i here matches server i in
    // MessageOfTheDay.
    out.emplace_back(a ? a : "");
  }
  return out;
}

std::string www_QDBConnection::ServerName(const std::string& address) {
  std::string name;
  core_ServerHandle* handle = Connect(address.c_str());
  // No connection gives an empty name, the same answer as a failed GetServerInfo below.
  if (!handle) return name;
  ServerInfo info;
  if (GetServerInfo(handle, &info)) name = info.name;
  // Closes just the handle opened above, whether or not the server gave its information; the call
  // without an argument is the one the destructor uses.
  Disconnect(handle);
  return name;
}

bool www_QDBConnection::MessageOfTheDay(unsigned long i, std::string* text) {
  unsigned long length = 0;
  const char* message = GetMessageOfTheDay(i, &length);
  // Both 0 and 4294967295 count as no message; the pointer is then not read and the caller's text
  // stays as it was.
  bool known = length != 0 && length != 4294967295ul;
  if (known) text->assign(message, length);
  // Called on both outcomes, and only after the copy, so the message is not read once the library
  // has been told it is finished with.
  DoneWithMessageOfTheDay();
  return known;
}
