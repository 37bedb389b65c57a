// www_UserProcess.cc: start-up, registration and the request cycle of the
// session process.
#include "user/session/www_UserProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "coreapi/core_DatabaseSanctuary.h"
#include "coreapi/core_Debug.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_ErrorStatus.h"
#include "platform/Io.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Progress.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_StateSweep.h"
#include "weblib/FileHelpers.h"
#include "weblib/MessageFraming.h"
#include "weblib/RequestVariables.h"

namespace {

www_UserProcess::AlertLoader g_alert_loader = nullptr;
www_UserProcess::DeliveryStarter g_delivery_starter = nullptr;

const char kUsageNotice[] =
    "Nimbal 4.1. The databases reached through this service are licensed to your "
    "library; their records are for the personal use of its readers.";

prString Decimal(std::uint64_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
  return prString(digits);
}

prString Upper(const char* text) {
  prString s(text);
  s.UpperCase();
  return s;
}

// The page of a reply: without its first line when that is the "RESPONSE "
// line. An alert run's reply has none and starts with the page.
std::string_view PageOf(const prString& reply) {
  std::string_view text(reply, reply.GetSize());
  if (text.substr(0, 9) != "RESPONSE ") return text;
  size_t lf = text.find('\n');
  return lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
}

// A plain file name: no directory part, no leading dot, no control bytes.
bool IsPlainFileName(const char* name) {
  size_t len = std::strlen(name);
  if (len == 0 || len > 255 || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace

www_UserProcess::www_UserProcess() = default;

www_UserProcess::~www_UserProcess() {
  CloseConnection();
  // The databases the helpers hold go before the lists they came from, and
  // the lists (the connection among them) before the session they report to.
  if (session_) session_->Reset();
  environment_.StopHoldings();
  environment_.SetSession(nullptr);
}

void www_UserProcess::SetAlertLoader(AlertLoader loader) { g_alert_loader = loader; }

void www_UserProcess::SetDeliveryStarter(DeliveryStarter starter) { g_delivery_starter = starter; }

void www_UserProcess::ReportText(const char* text) {
  if (CoreDebug > 0) std::fprintf(stderr, "\nnimbal_user: %s", text);
}

void www_UserProcess::Initialize(int argc, char** argv) {
  ::setpriority(PRIO_PROCESS, 0, 0);  // may fail for an unprivileged process
  InitTcp();
  stop_ = false;
  www_InstallServerPlugs();
  www_InstallDatabasePlugs();
  www_InstallAlertPlugs();
  www_InstallDeliveryPlugs();

  environment_.SetFileHandlesToLeave(2);
  environment_.Start();

  session_ = std::make_unique<www_Session>();
  configuration_ = std::make_unique<www_Variables>();
  configuration_->ParseArguments(argc, argv);
  environment_.SetSession(session_.get());

  user_number_ = weblib::ParseUserNumber(configuration_->GetItem("USERNUMBER", "0"));
  core_Config* envConfig = environment_.GetConfiguration();
  www_Variables fromFile;
  for (const core_ConfigItem* item = envConfig->FirstItem(); item; item = envConfig->NextItem()) {
    fromFile.StoreItem(item->GetName(), item->GetValue());
  }
  configuration_->Merge(fromFile, false);

  port_ = static_cast<std::int32_t>(configuration_->GetItem("PORT", 0L));
  prString relogin(configuration_->GetItem("ISRELOGIN", ""));
  prString wwwid(configuration_->GetItem("WWWID", "0"));
  if (wwwid.GetSize() == 0) wwwid = "0";
  user_directory_ = envConfig->GetItem("www.connection.userdirectory", "");
  envConfig->StoreItem("ISRELOGIN", static_cast<const char*>(relogin));
  fresh_number_ = relogin == "N";
  envConfig->StoreItem("WWWID", static_cast<const char*>(wwwid));

  if (user_directory_.GetSize()) {
    for (unsigned i = 0; i < user_directory_.GetSize(); ++i) {
      if (user_directory_[i] == '\\') user_directory_[i] = '/';
    }
    if (user_directory_[user_directory_.GetSize() - 1] != '/') user_directory_ += "/";
    MakeDirectory(user_directory_);  // an existing directory is fine
  }
  session_->SetSettings(configuration_.get());
  session_->SetStateIdentity(wwwid, user_number_);
  environment_.SetUserNumber(user_number_);

  core_ErrorStatus::Initialize();
  core_ErrorStatus::SetErrorConfig(envConfig, "CRERRORS");

  if (Upper(configuration_->GetItem("SLog.GenStatisticsLog", "0")) == "1") {
    const char* separator = configuration_->GetItem("SLog.LogDelaminator", "");
    environment_.SetStatisticsLog(configuration_->GetItem("SLog.LogDir", ""),
                                  *separator ? *separator : ',');
    environment_.EnableStatisticsLog();
  }

  if (port_ > 0 && !Register()) stop_ = true;

  alert_name_ = configuration_->GetItem("ALERT", "");
  alert_count_ = 0;
  alert_index_ = 0;
  if (IsAlertRun()) {
    // The loader claims the alert, takes the store lock and reads the file.
    alert_count_ = g_alert_loader ? g_alert_loader(*this, alert_name_, alert_requests_) : -1;
    if (alert_count_ <= 0) {
      stop_ = true;
      return;
    }
    envConfig->StoreItem("QDB.ClientID", "QX$NIMBALSDI$4.1");
  } else {
    envConfig->StoreItem("QDB.ClientID", "QX$NIMBAL$4.1");
  }

  usage_notice_ = kUsageNotice;
  std::time_t now = std::time(nullptr);
  std::tm tm;
  char text[64] = "";
  localtime_r(&now, &tm);
  asctime_r(&tm, text);
  current_year_ = prString(text + 20, 4);

  if (g_delivery_starter) g_delivery_starter(*configuration_);
}

bool www_UserProcess::Register() {
  prString message = prString("REGISTER ") + Decimal(user_number_) + "\nQXMSGDONE";
  socket_.reset(Connect("127.0.0.1", port_));
  if (!socket_) return false;
  // A page goes out in pieces; with Nagle's rule the last small piece would
  // wait for the daemon's delayed acknowledgement of the others (40 ms).
  int on = 1;
  ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return WriteMessage(socket_.get(), message);
}

void www_UserProcess::Run() {
  while (!stop_) {
    core_ErrorReset();
    session_->StoreItem("qx.current.year.p", static_cast<const char*>(current_year_));
    session_->StoreItem("qx.nimbal.copyright", static_cast<const char*>(usage_notice_));
    if (ReadRequest()) HandleRequest();
  }
}

bool www_UserProcess::ReadRequest() {
  request_text_ = "";
  if (!socket_) return true;
  // The next request may be minutes away; the 10-second limit of the frame
  // reader applies once it has begun to arrive. Its first piece is received
  // here, blocking, so that the request costs no separate wait call.
  char piece[kPieceSize];
  ssize_t got = platform::RecvSome(socket_.get(), piece, sizeof piece);
  if (got <= 0) {
    stop_ = true;
    return false;
  }
  request_text_.Append(piece, static_cast<unsigned>(got));
  if (!ReadMessage(socket_.get(), request_text_, false)) {
    stop_ = true;
    return false;
  }
  std::uint32_t marker = request_text_.Index(prString("NMREQUEST"));
  if (marker != prString::kNotFound) request_text_.ReSize(marker);
  return true;
}

void www_UserProcess::CloseConnection() {
  if (!socket_) return;
  ::shutdown(socket_.get(), SHUT_RDWR);
  socket_.reset();
}

prString www_UserProcess::ReplyHead() const {
  return prString("RESPONSE ") + Decimal(user_number_) + "\n";
}

prString www_UserProcess::ResponseFrame(std::string_view page, bool last) const {
  // The first line tells the length of the body (the page and a line feed),
  // so the daemon reads the page whole whatever bytes it holds.
  const std::string head = weblib::ResponseHead(user_number_, page.size() + 1);
  const std::string_view marker = last ? weblib::kShutdownMarker : weblib::kDoneMarker;
  prString frame;
  frame.SetSize(static_cast<unsigned>(head.size() + page.size() + 1 + marker.size()));
  frame.Append(head.data(), static_cast<unsigned>(head.size()));
  frame.Append(page.data(), static_cast<unsigned>(page.size()));
  frame.Append('\n');
  frame.Append(marker.data(), static_cast<unsigned>(marker.size()));
  return frame;
}

void www_UserProcess::CompressWhiteSpace(prString& text) {
  // In place: a run only ever shrinks, so the page is neither copied nor
  // allocated again, and a page with no run is not written at all.
  const unsigned n = text.GetSize();
  const char* in = text;
  unsigned first = 0;  // the first byte that changes: a tab, or a blank after a blank
  while (first < n && in[first] != '\t' &&
         !(in[first] == ' ' && first + 1 < n && (in[first + 1] == ' ' || in[first + 1] == '\t')))
    ++first;
  if (first == n) return;
  char* d = text.GetPtr();
  unsigned out = first;
  bool inRun = false;
  for (unsigned i = first; i < n; ++i) {
    const char c = d[i];
    if (c == ' ' || c == '\t') {
      if (!inRun) d[out++] = ' ';
      inRun = true;
      continue;
    }
    inRun = false;
    d[out++] = c;
  }
  text.ReSize(out);
}

void www_UserProcess::HandleRequest() {
  www_Session& s = *session_;
  if (request_text_.GetSize()) {
    s.LoadRequest(request_text_);
    if (s.GetItem("QX.STOP_PROCESS")) {
      stop_ = true;
      return;
    }
  } else if (IsAlertRun()) {
    if (alert_index_ >= static_cast<std::uint32_t>(alert_count_)) {
      stop_ = true;
      return;
    }
    const prString& next = alert_requests_[alert_index_++];
    if (next.GetSize()) s.LoadRequest(next);
  }
  www_RecordProgress(www_ProgressKind::State, "Getting state info for %llu %s",
                     static_cast<unsigned long long>(user_number_),
                     static_cast<const char*>(user_directory_));
  // An alert run keeps its state in the alert's own file: the state files
  // of user 0 would carry one alert's variables into the next alert's run.
  if (!IsAlertRun()) s.LoadState(0, user_directory_);
  s.Merge(*configuration_, false);
  s.MergeQueryString();

  reply_ = IsAlertRun() ? prString() : ReplyHead();
  if (s.ChooseForm()) {
    reply_ += s.BuildPage();
    prString compress(s.GetItem("qx.compressWhiteSpace", "YES"));
    if (compress.GetSize() == 3 && compress.Compare("YES", 3, false) == 0)
      CompressWhiteSpace(reply_);
  } else {
    reply_ += s.RunCommands();
  }
  ApplyOutputOptions();

  if (!IsAlertRun()) {
    reply_ = ResponseFrame(PageOf(reply_), s.ShutdownRequested());
    www_RecordProgress(www_ProgressKind::Size, "size = %u", reply_.GetSize());
    if (!socket_) {
      stop_ = true;
      return;
    }
    // The daemon closes the connection of a session that missed its page
    // deadline and has answered the browser already: this page is late, and
    // the state it would save may be older than what a new process for the
    // same user keeps.
    if (PeerHasClosed(socket_.get())) {
      stop_ = true;
      return;
    }
    if (!WriteMessage(socket_.get(), reply_)) {
      stop_ = true;
      return;
    }
  }
  if (core_DatabaseSanctuary::Sharer) core_DatabaseSanctuary::Sharer->RemoveUnused(false);
  if (!IsAlertRun()) SaveStateOrLog();
  NoteFirstPage();
  if (s.ShutdownRequested()) {
    s.RemoveState(user_number_, user_directory_);
    stop_ = true;
  }
  if (www_ServerLink* link = s.ServerLink(); link && link->IsNotResponding()) {
    s.StoreItem("qx.qdb.connection.died.p", "yes");
    if (!IsAlertRun()) SaveStateOrLog();
    stop_ = true;
  }
  s.Reset();
}

void www_UserProcess::SaveStateOrLog() {
  if (session_->SaveState(user_number_, user_directory_)) return;
  char text[512];
  std::time_t now = std::time(nullptr);
  std::tm tm;
  char when[64] = "";
  localtime_r(&now, &tm);
  asctime_r(&tm, when);
  std::snprintf(text, sizeof text, "\n\n%.24s nimbal_user: unable to open state file in %s%s", when,
                user_directory_.GetSize() ? static_cast<const char*>(user_directory_) : "./",
                static_cast<const char*>(environment_.UserLine()));
  www_Environment::AppendToLog(text);
}

void www_UserProcess::NoteFirstPage() {
  if (IsAlertRun()) return;
  const unsigned before = requests_handled_++;
  if (session_->Setting("www.connection.usefilecontext", 1L) == 0) return;
  if (fresh_number_ && before == 0) {
    session_->MarkFirstPage(user_number_, user_directory_, true);
    SweepUnreturnedState(user_directory_, std::time(nullptr));
  } else if (before == (fresh_number_ ? 1u : 0u)) {
    // The user came back: in this process, or in a new one for a known number.
    session_->MarkFirstPage(user_number_, user_directory_, false);
  }
}

void www_UserProcess::BuildDonePage(const prString& form) {
  www_Session& s = *session_;
  s.StoreItem("qx.nimbal.version", "4.1 beta 2.development");
  s.Merge(*configuration_, false);
  s.StoreItem("qx.nextform", static_cast<const char*>(form));
  s.StoreItem("qx.output", "");
  s.ChooseForm();
  reply_ = ReplyHead() + s.BuildPage();
}

bool www_UserProcess::Export(const prString& destination, prString& problem) {
  prString directory = session_->Setting("www.connection.export_directory", "");
  if (directory.GetSize() == 0) {
    problem = "No export directory is configured; the records were not saved.";
    return false;
  }
  if (!IsPlainFileName(destination)) {
    problem = prString("The export file name ") + destination + " is not allowed.";
    return false;
  }
  prString path = directory;
  if (path[path.GetSize() - 1] != '/') path += "/";
  path += destination;
  platform::UniqueFd fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) {
    problem = prString("The records could not be saved to ") + destination + ": " +
              std::strerror(errno) + ".";
    return false;
  }
  std::string_view page = PageOf(reply_);
  bool written = platform::WriteAll(fd.get(), page.data(), page.size()).ok();
  bool ok = fd.Close() == 0 && written;
  if (!ok) {
    ::unlink(path);
    problem = prString("The records could not be saved to ") + destination + ".";
  }
  return ok;
}

void www_UserProcess::ApplyOutputOptions() {
  www_Session& s = *session_;
  prString output = Upper(s.GetItem("qx.output", ""));
  if (output == "MAIL") {
    if (prString(s.GetItem("qx.mailcmd", "")) != "1" ||
        prString(s.GetItem("qx.mailcmdname", "")).GetSize() == 0) {
      return;
    }
    prString changed(s.GetItem("qx.alert.databaseschanged.p", ""));
    prString notify(s.GetItem("qx.alert.notify.p", "Always"));
    bool flagsClear = prString(s.GetItem("qx.alert.suspend.p", "0")) == "0" &&
                      prString(s.GetItem("qx.alert.expired.p", "0")) == "0" &&
                      prString(s.GetItem("qx.alert.deleted.p", "0")) == "0";
    // The alert's variables decide only an alert run's mail: they persist in
    // the reader's state once an alert was made or edited, and must not
    // hold back the records a reader mails himself.
    bool wanted = !IsAlertRun() || ((changed == "1" || notify == "Always") && flagsClear);
    bool failed = false;
    if (wanted) failed = !s.SendPageAsMail(reply_);
    if (IsAlertRun()) return;
    if (failed) s.SetWarning(prString("The mail could not be sent to every receiver."));
    BuildDonePage(prString(s.GetItem("qx.maildone", "maildone.htm")));
  } else if (output == "FILE") {
    prString destination(s.GetItem("qx.export.destination.p", ""));
    if (destination.GetSize() == 0) return;
    prString problem;
    if (!Export(destination, problem)) s.SetWarning(problem);
    BuildDonePage(prString(s.GetItem("qx.transfer.done", "")));
  }
}
