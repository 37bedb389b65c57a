// Dispatcher.cc: message kinds, dispatch of dynamic requests, the session
// processes' registrations and responses.
#include "daemon/Dispatcher.h"

#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "daemon/BrowserRequestRule.h"
#include "daemon/DaemonLog.h"
#include "daemon/HttpAnswer.h"
#include "daemon/PasswordMask.h"
#include "platform/AsciiText.h"
#include "platform/Assert.h"
#include "weblib/MessageFraming.h"
#include "weblib/RequestVariables.h"
#include "weblib/www_Variables.h"

namespace nimbald {
namespace {

// True when `word` (not empty) occurs in `text` at a position above 0, in any
// letter case. Only the places that start with the word's first letter are
// compared: a request is scanned in full for every dynamic answer.
bool ContainsAbove0(std::string_view text, std::string_view word) {
  // Position 0 does not count, so the text must be at least one longer than the word: "xMSIE" is
  // the shortest text in which "MSIE" is found. The test also keeps the subtraction below from
  // wrapping around.
  if (word.empty() || text.size() < word.size() + 1) return false;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  const std::size_t last = text.size() - word.size();
  // Stopping at last keeps each comparison inside the text, which need not be zero-terminated.
  for (std::size_t i = 1; i <= last; ++i) {
    if (text[i] != lower && text[i] != upper) continue;
    if (strncasecmp(text.data() + i, word.data(), word.size()) == 0) return true;
  }
  return false;
}

std::string FirstLine(std::string_view text) {
  // Without a line feed, find gives npos and the whole text is the line.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// Used only inside an assertion, hence the attribute for builds where the assertion expands to
// nothing.
[[maybe_unused]] bool BoundToLoopback(int socket) {
  struct sockaddr_in address {};
  socklen_t length = sizeof address;
  return ::getsockname(socket, reinterpret_cast<struct sockaddr*>(&address), &length) == 0 &&
         address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// Follows links and removes "..". The path must exist; any failure gives an empty string, which
// callers have to test.
std::string Resolve(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace

// users_ gets a reference to an object still under construction, so its constructor must not call
// back through it.
Dispatcher::Dispatcher() : users_(*this) {}

Dispatcher::~Dispatcher() {
  // Writes what changed since the last periodic save.
  if (numbers_.Dirty()) numbers_.Save(kUserNumbersFile);
}

bool Dispatcher::Initialise() {
  if (!ThreadedWebServer::Initialise()) return false;
  log_requests_ = platform::ToUpper(Setting("debug.log_requests", "no")) == "YES";
  log_forms_ = platform::ToUpper(Setting("debug.log_forms", "no")) == "YES";
  idle_limit_ = Setting("timeout.adultIdle", 300L);
  long pageTimeout = Setting("www.page_timeout", 60L);
  // Zero or a negative setting falls back to 60 seconds; otherwise a page would be late as soon as
  // it was asked for.
  page_timeout_ = std::chrono::seconds(pageTimeout > 0 ? pageTimeout : 60L);
  program_ = Setting("www.dispatcher.connection_process", "nimbal_user");
  request_port_ = static_cast<int>(Setting("www.request_port", 8001L));
  immutable_names_ = Setting("immutable.attributes", "");
  www_id_ = Setting("www.id", "");
  if (www_id_.empty()) www_id_ = "0";
  custom_root_ = Setting("www.dispatcher.custom_root", "");
  if (custom_root_.empty()) custom_root_ = "./";
  if (custom_root_.back() == '\\') custom_root_.back() = '/';  // a root written for Windows
  // The root has to end in a slash because SiteDirectory puts the script path straight after it:
  // "sites" becomes "sites/".
  if (custom_root_.back() != '/') custom_root_ += "/";
  // Kept as a full path, because session processes may be started in another directory and the
  // program must still be found.
  daemon_directory_ = CurrentDirectory();
  last_idle_check_ = std::time(nullptr);
  max_users_ = Setting("www.max_users", 500L);
  new_sessions_.SetCap(Setting("www.max_new_sessions_per_minute", NewSessionLimit::kDefaultCap));
  // The lifetime is set before the saved numbers are loaded and expired, so that Expire applies
  // the configured value to them.
  numbers_.SetLifetime(static_cast<std::time_t>(Setting("www.user_number_lifetime", 86400L)));
  numbers_.Load(kUserNumbersFile);
  numbers_.Expire(last_idle_check_);
  numbers_saved_ = last_idle_check_;
  return true;
}

bool Dispatcher::HandleMessage(int connection, const std::string& frame) {
  // A frame is used where it lies: a page may be megabytes.
  const std::string_view word = std::string_view(frame).substr(0, frame.find(' '));
  // The kind is the text before the first blank, in exact case. A frame without a blank is
  // compared whole.
  if (word == "REGISTER") return HandleRegister(connection, frame);
  if (word == "RESPONSE") return HandleResponse(connection, frame);
  Log("Unknown frame on nimbal_user connection " + std::to_string(connection));
  return false;  // the caller drops whoever uses the connection and closes it
}

void Dispatcher::HandleBrowserRequest(int browser, BrowserRequest& request) {
  if (log_requests_) LogRequest(sequence_, browser, request.Text());
  Dispatch(browser, request, sequence_);
  // Counted up after the dispatch, so the log entry and the queued request carry the same number.
  ++sequence_;
}

// Finds the directory a script path names and accepts it only below the custom root. The output is
// left untouched when the result is false.
bool Dispatcher::SiteDirectory(const std::string& scriptPath, std::string& directory) const {
  if (!DocumentServer::IsSafeRelativePath(scriptPath)) return false;
  std::string candidate = custom_root_ + scriptPath;
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The path's text alone does not show where a symbolic link leads, so both paths are resolved
  // before they are compared.
  std::string root = Resolve(custom_root_);
  std::string real = Resolve(candidate);
  if (root.empty() || real.empty()) return false;
  // The character after the root must be a slash: with root "/srv/sites", the path "/srv/sites2/a"
  // shares the prefix but is refused, and so is the root itself. The root "/" is left out of the
  // test because it already ends in the slash.
  if (root != "/" && (real.compare(0, root.size(), root) != 0 || real.size() <= root.size() ||
                      real[root.size()] != '/')) {
    return false;
  }
  // The caller gets the path as configured, not the resolved one, without slashes at its end.
  directory = candidate;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return true;
}

// Does the parsing that needs no knowledge of users, so that a reader thread can run it. Dispatch
// completes the result later, when it can ask which user numbers are known. Code added here must
// not touch users_ or numbers_.
void Dispatcher::PrepareRequest(BrowserRequest& request, const std::string& peer) const {
  auto prepared = std::make_unique<RequestPreparation>();
  weblib::RequestInput input;
  input.request = request.Text();
  input.method = request.Method();
  input.url = request.Url();
  input.remoteAddress = peer.c_str();
  input.port = Port();
  prepared->built =
      weblib::ParseRequestVariables(input, immutable_names_.c_str(), prepared->variables);
  // The whole request is searched, not just one header field. Dispatch passes the result to the
  // user's entry, and it later shapes the header of the page.
  prepared->msie = ContainsAbove0(request.Text(), "MSIE");
  request.preparation = std::move(prepared);
}

// Takes a prepared request to its user's queue: check the site, settle the user number, admit a
// new session, then apply the mask and queue the text. Each refusal answers the browser and
// returns before a number is noted or an entry made.
void Dispatcher::Dispatch(int browser, BrowserRequest& request, int sequence) {
  // The reader thread prepares every request; a request that came another
  // way is prepared here.
  if (!request.preparation) PrepareRequest(request, RemoteAddress());
  RequestPreparation* prepared = request.preparation.get();
  www_Variables& variables = prepared->variables;
  weblib::RequestVariables& built = prepared->built;
  std::string scriptPath(built.scriptPath, built.scriptPath.GetSize());
  std::string site;
  // An empty script path is allowed; the session then starts in the daemon's own directory.
  if (!scriptPath.empty() && !SiteDirectory(scriptPath, site)) {
    // The first line holds the URL, whose variables may include a password, so it is masked before
    // it is logged.
    Log("Invalid directory (" + RedactRequest(FirstLine(request.Text())) + ")");
    AnswerProblem(browser, "404 Not Found");
    return;
  }
  // A number is known through a live session or through the saved numbers, so a user may keep a
  // number after a daemon restart although no session exists yet.
  auto known = [this](std::uint64_t n) { return users_.Contains(n) || numbers_.Contains(n); };
  weblib::FinishRequestVariables(built, known, variables);
  NM_ASSERT(built.newUser || known(built.userNumber));  // invariant (5)
  std::time_t now = Now();
  // Only a number without a session has to pass the limits, so users already being served are not
  // affected when the table is full.
  if (!users_.Contains(built.userNumber) && !AdmitNewSession(now)) {
    AnswerProblem(browser, "503 Service Unavailable");
    return;
  }
  if (built.newUser) {
    numbers_.NoteDrawn(built.userNumber, now);
  } else {
    numbers_.NoteSeen(built.userNumber, now);
  }
  UserEntry& entry = users_.FindOrCreate(built.userNumber);
  entry.SetExpires(prepared->msie);
  entry.SetRemoteAddress(RemoteAddress());
  // The first request fixes the site. Later script paths are still checked but do not move the
  // session.
  if (entry.FirstRequest()) entry.SetSite(site);
  prString text = built.variableText;
  if (const MaskConfiguration* mask = entry.Masks().Lookup(RemoteAddress())) {
    // The mask's variables go into the set, and the text is rebuilt from it, since variableText
    // was made before they were added.
    for (const auto& [name, value] : mask->variables)
      variables.StoreItem(name.c_str(), value.c_str());
    text = variables.ToQueryString();
  }
  // This comes after the mask, so that it covers the text that is really sent.
  weblib::EscapeRequestMarker(text);
  QueuedRequest queued{browser, std::string(text, text.GetSize()), sequence};
  // A false result removes the user, after which the entry reference must not be used.
  if (!entry.HandleRequest(std::move(queued), built.newUser)) users_.Drop(built.userNumber);
}

// Ties a new connection to the user whose process was started. False means that the frame is
// refused, and HandleMessage's caller then closes the connection.
bool Dispatcher::HandleRegister(int connection, std::string_view text) {
  weblib::SessionFrame frame = weblib::ParseSessionFrame(text);
  SessionConnection* session = FindSession(connection);
  // A connection may register once; a second REGISTER on it is refused.
  if (frame.kind != weblib::SessionFrameKind::Register || session == nullptr ||
      session->Registered()) {
    return false;
  }
  if (session->Peer().substr(0, 4) != "127.") return false;
  UserEntry* entry = users_.Find(frame.userNumber);
  // The number must belong to a user whose process was started and who has no connection yet, so a
  // second process cannot take over a session.
  if (entry == nullptr || !entry->Started() || entry->Connection() >= 0) return false;
  session->SetRegistered();
  SetDescription(connection, "nimbal_user " + entry->NumberText());
  // Requests may have queued up while the process was starting; this begins sending them.
  users_.SendNext(connection, frame.userNumber);
  return true;
}

bool Dispatcher::HandleResponse(int socket, std::string_view text) {
  weblib::SessionFrame frame = weblib::ParseSessionFrame(text);
  if (frame.kind != weblib::SessionFrameKind::Response) return false;
  UserEntry* entry = users_.Find(frame.userNumber);
  // Only the connection registered for a user may answer for that user.
  if (entry == nullptr || entry->Connection() != socket) return false;
  int browser = entry->WaitingBrowser();
  // An answer that no browser waits for ends the user's session. The frame itself counts as
  // handled, so the result is true.
  if (browser < 0) {
    users_.Drop(frame.userNumber);
    return true;
  }
  // The body is the page as the session wrote it, with the line feed that
  // the session puts before the marker.
  std::string_view page = frame.page;
  // Logged before the status is taken, so the form log is given the page as the session sent it.
  if (log_forms_) LogForm(entry->Sequence(), entry->NumberText(), entry->RemoteAddress(), page);
  const std::string_view status = TakeSessionStatus(page);
  std::string answer = PageHeader(entry->Expires(), ServerName(), PageDate(), status);
  // The page is appended to the header, so that both go out as one message.
  answer.append(page);
  writeMessage(browser, std::move(answer));
  // Cleared before SendNext, so that the finished request is no longer pending when the next one
  // goes out.
  entry->ClearWaitingBrowser();
  if (frame.shutdown) {
    // Once forgotten, the number is no longer known, and a later request that carries it does not
    // count as coming from a known user.
    numbers_.Forget(frame.userNumber);  // a logout removes the state files
    users_.Drop(frame.userNumber);
  } else {
    users_.SendNext(socket, frame.userNumber);
  }
  return true;
}

const std::string& Dispatcher::PageDate() {
  // The text changes once a second; the local time conversion behind it
  // costs more than the rest of the header.
  std::time_t now = std::time(nullptr);
  // The empty test covers the first call. The returned reference shows new text after a call in a
  // later second, so it should not be kept.
  if (now != page_date_time_ || page_date_.empty()) {
    page_date_ = AscTime(now);
    page_date_time_ = now;
  }
  return page_date_;
}

void Dispatcher::CloseSockets(int socket, int acceptedSocket) {
  // The accepted socket is the one meant when there is one; otherwise the first argument is.
  int target = acceptedSocket >= 0 ? acceptedSocket : socket;
  // The users are dropped while the number still means this connection; once closed, the system
  // may give it to another.
  users_.DropBySocket(target);
  CloseSocket(target);
}

std::optional<SteadyClock::time_point> Dispatcher::CheckDeadlines(SteadyClock::time_point now) {
  // A daemon that is never quiet never times out its wait, so the idle check
  // also runs here, after the passes that did work.
  DropIdleWhenDue(std::time(nullptr));
  std::optional<SteadyClock::time_point> next = ThreadedWebServer::CheckDeadlines(now);
  // The caller gets the nearer of the base class's deadline and the next page timeout, so that
  // neither is slept through.
  return Earliest(next, users_.DropLate(now, page_timeout_));
}

void Dispatcher::SessionConnectionExpired(int socket) {
  // A session that stalls inside its answer has stopped answering.
  users_.DropBySocket(socket, kLateStatus);
  CloseSocket(socket);
}

void Dispatcher::DropIdleWhenDue(std::time_t now) {
  // The check itself walks every user, so it runs at most every 3 seconds;
  // the time it last ran is what that is counted from.
  if (now - last_idle_check_ <= 3) return;
  // The argument is a moment, not a duration: at 1000 with a limit of 300 it is 700.
  users_.DropIdle(now - idle_limit_);
  last_idle_check_ = now;
}

void Dispatcher::TimeoutTick(std::time_t now) {
  ThreadedWebServer::TimeoutTick(now);
  SessionProcess::ReapForgotten();
  DropIdleWhenDue(now);
  new_sessions_.Prune(now);
  // Expired before saving, so that old numbers do not go back into the file.
  numbers_.Expire(now);
  SaveNumbers(now);
}

void Dispatcher::SaveNumbers(std::time_t now) {
  // At most every ten seconds: a crash loses the numbers of at most the
  // last ten seconds, whose users then start again with fresh ones.
  if (!numbers_.Dirty() || now - numbers_saved_ < 10) return;
  if (!numbers_.Save(kUserNumbersFile)) Log("Cannot write " + std::string(kUserNumbersFile));
  // Moved on even after a failed save, so a file that cannot be written is tried and logged at
  // most every ten seconds.
  numbers_saved_ = now;
}

bool Dispatcher::AdmitNewSession(std::time_t now) {
  // Zero or a negative setting means no limit. This test comes first, so a request refused because
  // the table is full is not put to the address limit.
  if (max_users_ > 0 && users_.Count() >= static_cast<std::size_t>(max_users_)) {
    if (now - full_logged_ >= 60) {
      full_logged_ = now;
      Log("New sessions refused: " + std::to_string(users_.Count()) +
          " users, the most www.max_users allows");
    }
    return false;
  }
  if (!new_sessions_.Admit(RemoteAddress(), now)) {
    // One timer serves all addresses: a second address refused within the same minute is not
    // logged.
    if (now - address_logged_ >= 60) {
      address_logged_ = now;
      Log("New sessions refused for " + RemoteAddress() + ": more than " +
          std::to_string(new_sessions_.Cap()) + " in a minute (www.max_new_sessions_per_minute)");
    }
    return false;
  }
  return true;
}

void Dispatcher::DumpState(std::FILE* out) {
  WebServer::DumpState(out);
  users_.Dump(out, session_listen_socket_);
}

bool Dispatcher::SendFrame(int connection, const std::string& frame) {
  if (WriteMessage(connection, prString(frame.data(), static_cast<unsigned>(frame.size()))))
    return true;
  Log("Couldn't send adult message to browser: " + std::string(LastError()));
  return false;
}

void Dispatcher::CloseConnection(int socket) { CloseSocket(socket); }

void Dispatcher::AnswerProblem(int browser, const char* status) {
  // A negative number means that no browser is there to answer.
  if (browser < 0) return;
  writeMessage(browser, ProblemAnswer(status));
}

// Opens the listener when the first session process is needed. After a failure the socket stays
// negative, so the next start tries again.
bool Dispatcher::EnsureSessionListener() {
  if (session_listen_socket_ >= 0) return true;
  int port = request_port_;
  // This has to come before Listen, which would otherwise open the port without the restriction.
  SetListenLoopbackOnly(true);
  session_listen_socket_ = Listen(port);
  if (session_listen_socket_ < 0) return false;
  NM_ASSERT(BoundToLoopback(session_listen_socket_));  // invariant (1)
  // Kept from the variable that Listen was given; StartProcess passes this number to the session
  // process.
  session_port_ = port;
  // Frames longer than one write go out in pieces: none may wait for the
  // acknowledgement of the one before. Connections take this from the listener.
  int on = 1;
  ::setsockopt(session_listen_socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  RegisterSocket(session_listen_socket_);
  SetListening(session_listen_socket_, true);
  SetDescription(session_listen_socket_, "nimbal_user listen socket, port " + std::to_string(port));
  return true;
}

bool Dispatcher::StartProcess(UserEntry& entry, const char* relogin) {
  // The listener must exist first, because the argument text carries its port and the process
  // connects back to it.
  if (!EnsureSessionListener()) return false;
  // With port 8001, user number 123 and the default id, the text after the first variable is
  // "&PORT=8001&USERNUMBER=123&WWWID=0".
  std::string argument = std::string("ISRELOGIN=") + relogin +
                         "&PORT=" + std::to_string(session_port_) +
                         "&USERNUMBER=" + entry.NumberText() + "&WWWID=" + www_id_;
  std::string program = daemon_directory_ + "/" + program_;
  struct stat st {};
  // An empty name would make the path the directory itself. Testing for an executable regular file
  // beforehand gives a plain message instead of a spawn error.
  if (program_.empty() || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "\nCannot find %s\n", program_.c_str());
    return false;
  }
  std::string directory = entry.SiteDirectory().empty() ? daemon_directory_ : entry.SiteDirectory();
  int error = entry.Process().Start(program, argument, directory);
  if (error != 0) {
    Log("Error: Cannot spawn nimbal_user process " + std::to_string(error));
    Log(program + " " + argument);
    return false;
  }
  return true;
}

}  // namespace nimbald
