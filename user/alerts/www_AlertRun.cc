// www_AlertRun.cc: alert baselines, the evaluation of a run, the record
// source "ALERT", the detached start of a run and the loader that prepares
// a run's request.
//
// A run of one alert is claimed first: the run holds an exclusive lock on
// the alert's run file (".<id>.run" beside its .def) for its whole life, and
// a second run of the same alert that finds it held ends at once, so at
// most one run per alert is pending. The claimed run then waits for the
// store lock (the first byte of "sdi.lock" in the working directory) at
// most "qx.alert.lock.wait" seconds (default 10); a run that cannot have it
// reports that the store is busy and ends.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_SDI.h"
#include "platform/Io.h"
#include "platform/Process.h"
#include "user/alerts/www_Alert.h"
#include "user/alerts/www_AlertMacros.h"
#include "user/alerts/www_AlertRunFile.h"
#include "user/alerts/www_AlertStore.h"
#include "user/macro/www_SupportHelper.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"
#include "user/session/www_Session.h"
#include "user/session/www_UserProcess.h"
#include "weblib/FileHelpers.h"
#include "weblib/FileNames.h"

using support::Emit;

namespace {

www_AlertStore& Store() { return www_AlertStore::Instance(); }
www_Alert* AlertOf(www_MacroHelper* helper) { return static_cast<www_Alert*>(helper); }
const prString& Empty(www_MacroHelper* helper) { return Emit(helper, prString()); }

// Set by LoadAlertRun and empty in a process that was not started for an alert. AlertEvaluate uses
// it to tell the two apart.
std::string g_run_id;  // the id of the alert this process runs

prString Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  char text[64] = "";
  localtime_r(&now, &tm);
  asctime_r(&tm, text);
  std::size_t n = std::strlen(text);
  // asctime_r ends its text with a line break, which would otherwise get into stored variables and
  // the run history.
  if (n && text[n - 1] == '\n') text[n - 1] = 0;
  return prString(text);
}

// Only "0" turns the checksum off. A variable that is not set counts as on.
bool ChecksumOn(www_Session* s) { return prString(s->GetItem("qx.alert.checksum.p", "")) != "0"; }

core_DBList* SessionList() {
  www_Environment* env = www_Environment::Instance();
  return env ? env->GetDatabaseList() : nullptr;
}

void SetChanged(www_Session* s, const char* value) {
  // The evaluation's name and the one the mail decision reads agree.
  s->StoreItem("qx.alert.databaseschanged", value);
  s->StoreItem("qx.alert.databaseschanged.p", value);
}

// The run history of the alert: "count:time" of its last runs, newest
// first, joined with "|".
constexpr int kRunsKept = 10;

// Puts the new run in front and copies older ones behind it until the limit is reached. The time
// itself contains colons, so in "3:<time>" the count ends at the first colon.
void NoteRun(www_Session* s, unsigned long count) {
  std::string runs = s->GetItem("qx.alert.runs.p", "");
  std::string entry = std::to_string(count) + ":" + std::string(Now());
  std::string kept = entry;
  // Starts at 1 because the new run already counts: with ten runs stored, nine are copied and the
  // oldest falls away.
  int n = 1;
  std::size_t start = 0;
  while (start < runs.size() && n < kRunsKept) {
    std::size_t bar = runs.find('|', start);
    std::string one =
        runs.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!one.empty()) {
      kept += "|" + one;
      ++n;
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  s->StoreItem("qx.alert.runs.p", kept.c_str());
}

}  // namespace

// ---- the run file ----

namespace www_alert_run {

// User directory "d" and id "news" give "d/.news.run". An empty result means there is no directory
// or the id is refused, and both callers check for it before opening.
std::string RunFileName(const std::string& user, const std::string& id) {
  std::string dir = Store().UserDirectory(user);
  if (dir.empty() || !www_AlertStore::IsAlertId(id)) return std::string();
  return dir + "/." + id + ".run";
}

// The returned descriptor is the claim: the lock lasts as long as it is open. The file stays
// behind afterwards, so its existence says nothing about a run.
platform::UniqueFd Claim(const std::string& user, const std::string& id) {
  std::string path = RunFileName(user, id);
  if (path.empty()) return platform::UniqueFd();
  // O_NOFOLLOW refuses a symbolic link in place of the run file. O_CLOEXEC keeps the descriptor
  // out of programs this process starts, which would otherwise hold the lock after the run has
  // ended.
  platform::UniqueFd fd =
      platform::OpenFile(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!fd) return fd;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return platform::UniqueFd();
  return fd;
}

// Tests the lock without creating the file: no file means no run. If the lock can be had, nobody
// holds it, and it is given back at once.
bool IsPending(const std::string& user, const std::string& id) {
  std::string path = RunFileName(user, id);
  if (path.empty()) return false;
  platform::UniqueFd fd = platform::OpenFile(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (!fd) return false;
  // Only EWOULDBLOCK means that another holder exists; other errors do not count as a pending run.
  // The result is worked out before `fd` is closed, so closing cannot disturb errno.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

// `busy` is set only when the wait runs out. An empty descriptor with `busy` false means the lock
// could not be used at all, and LoadAlertRun then goes on without it.
platform::UniqueFd TakeStoreLock(long waitSeconds, bool* busy) {
  *busy = false;
  platform::UniqueFd fd = platform::OpenFile("sdi.lock", O_RDWR | O_CLOEXEC);
  if (!fd) return fd;  // no lock file: the run goes on unlocked
  // Cleared as a whole because F_OFD_SETLK requires l_pid to be zero.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // The steady clock keeps the length of the wait right even when the system time is changed
  // meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) == 0) return fd;
    // EAGAIN and EACCES mean that someone else holds the lock, and EINTR that the call was
    // interrupted; these are tried again.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return platform::UniqueFd();
    // Checked after the attempt, so a wait of 0 seconds still tries once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *busy = true;
  return platform::UniqueFd();
}

// Takes a path with or without the alert directory and the ".def" ending. With the directory
// "/a/alerts", both "/a/alerts/ann/news.def" and "ann/news" give user "ann" and id "news". On
// false, `user` and `id` may already have been changed and must not be used.
bool ParseRunArgument(const std::string& alertDirectory, const std::string& argument,
                      std::string& user, std::string& id) {
  std::string rest = argument;
  if (!alertDirectory.empty()) {
    std::string dir = alertDirectory;
    // The closing slash makes the prefix end at a whole directory name, so "/a/alerts2/x" is not
    // taken for something inside "/a/alerts".
    if (dir.back() != '/') dir += '/';
    if (rest.compare(0, dir.size(), dir) == 0) rest = rest.substr(dir.size());
  }
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  user = rest.substr(0, slash);
  id = rest.substr(slash + 1);
  // The length test leaves a bare ".def" as it is instead of cutting it down to an empty id.
  if (id.size() > 4 && id.compare(id.size() - 4, 4, ".def") == 0) id.resize(id.size() - 4);
  return weblib::IsPlainName(user) && www_AlertStore::IsAlertId(id);
}

// Builds the argument that AlertRunBaseline passes to the new process. User "ann" and id "a@b"
// give "ALERT=ann/a%40b.def".
std::string RunArgument(const std::string& user, const std::string& id) {
  std::string path = user + "/" + id + ".def";
  std::string out = "ALERT=";
  // Unsigned, because a negative char would be widened to an int with leading ones and print more
  // than two hex digits.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '/' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace www_alert_run

// ---- the loader plug ----

namespace {

// Both descriptors are global so that the claim and the store lock last beyond LoadAlertRun, for
// the life of the process. Making them local would release the locks before the alert is
// evaluated.
platform::UniqueFd g_claim;
platform::UniqueFd g_store_lock;

void Report(const std::string& text) {
  char line[1024];
  // The log line is cut off at the buffer's size, while stderr gets the whole text.
  std::snprintf(line, sizeof line, "\n\n%.24s nimbal_user: %s", static_cast<const char*>(Now()),
                text.c_str());
  www_Environment::AppendToLog(line);
  std::fprintf(stderr, "nimbal_user: %s\n", text.c_str());
}

// Gives -1 when the run is refused, 0 when there is no alert to run, and otherwise the number of
// requests. The claim is taken before the store lock, so a second run of the same alert ends at
// once instead of queuing for the store.
int LoadAlertRun(www_UserProcess& process, const prString& alertName,
                 std::vector<prString>& requests) {
  www_Session& s = process.Session();
  www_AlertStore& store = Store();
  store.SetSession(&s);
  std::string user, id;
  std::string dir(store.AlertDirectory());
  if (!www_alert_run::ParseRunArgument(dir, std::string(alertName), user, id)) {
    Report("the alert run argument " + std::string(alertName) + " names no alert");
    return -1;
  }
  g_claim = www_alert_run::Claim(user, id);
  if (!g_claim) {
    Report("a run of the alert " + user + "/" + id + " is pending already");
    return -1;
  }
  bool busy = false;
  long wait = s.Setting("qx.alert.lock.wait", 10L);
  // A negative setting counts as 0, which means one attempt without waiting.
  g_store_lock = www_alert_run::TakeStoreLock(wait < 0 ? 0 : wait, &busy);
  if (busy) {
    Report("the alert store is busy; the alert " + user + "/" + id + " was not run");
    return -1;
  }
  store.Clear();
  if (store.LoadAlert(user, id) <= 0) return 0;
  prString entry = store.GetAlertRequest(id.c_str());
  if (entry.GetSize() == 0) return 0;
  // Set once the entry is known to exist. AlertEvaluate later works with this owner and id and not
  // with the ones in the alert's variables.
  www_Alert::SetRunOwner(user);
  g_run_id = id;
  requests.push_back(entry);
  return static_cast<int>(requests.size());
}

}  // namespace

// Has to be called before the user process loads an alert, since this is how it gets to know
// LoadAlertRun.
void www_InstallAlertPlugs() { www_UserProcess::SetAlertLoader(LoadAlertRun); }

// ---- baselines and runs ----

const prString& AlertCreate(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  s->StoreItem("qx.alert.createdate.p", static_cast<const char*>(Now()));
  prString search, steps;
  // A failure is reported twice, as the store's error and as the macro's own text.
  if (prString(s->GetItem("qx.search.value.p", "")).GetSize() == 0) {
    www_AlertStore::Instance().SetError("Alert Failed: No Search");
    return Emit(helper, prString("No search text was specified."));
  }
  const char kNoHistory[] = "Search has referbacks but we have no search history.";
  if (!AlertResolveSearch(helper, kNoHistory, search, steps))
    return Emit(helper, prString(kNoHistory));
  s->StoreItem("qx.alert.capsulehistory.p", static_cast<const char*>(steps));
  s->StoreItem("qx.alert.search.p", static_cast<const char*>(search));
  s->StoreItem("qx.alert.dblist.p", s->GetItem("qx.dbid.p", ""));
  // Done before the database set is asked for, as in AlertEvaluate.
  s->EnsureLogin();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, prString("Some portion of your database set was not available."));
  auto* alert = new core_SDI();
  AlertOf(helper)->SetAlertObject(alert);
  alert->SetUseChecksum(ChecksumOn(s));
  alert->SetDatabaseList(SessionList());
  // A choice of databases is kept by their identifiers; a whole set by its
  // identifier, so that databases added to the set later are searched too.
  alert->SetInitialSetid(*s->GetItem("qx.dbid.p", "") ? "" : s->GetItem("QX.SETID.P", ""));
  alert->SetInitialDatabase(db);
  alert->SetInitialSearch(search);
  // Counting comes after the setup above and before GetAlertString, so that the string stored as
  // the baseline is taken from an alert that has been counted.
  unsigned long n = alert->CountRecords();
  s->StoreItem("qx.alert", alert->GetAlertString());
  s->StoreItem("qx.alert.newrecords.p", static_cast<long>(n));
  return Empty(helper);
}

// Returns the helper's alert if there is one, and otherwise builds it from the string in
// "qx.alert" that AlertCreate or an earlier run left there.
core_RecordArray* AlertRecordSource(www_Alert* helper) {
  if (core_SDI* alert = helper->AlertObject()) return alert;
  www_Session* s = helper->Session();
  prString text = www_Variables::DecodeSearchText(s->GetItem("qx.alert", ""));
  if (text.GetSize() == 0) return nullptr;
  auto* alert = new core_SDI();
  alert->SetUseChecksum(ChecksumOn(s));
  alert->SetDatabaseList(SessionList());
  if (!alert->SetAlertString(text)) {
    // The helper has not been given the object yet, so it must be deleted here. After
    // SetAlertObject it must not be.
    delete alert;
    return nullptr;
  }
  helper->SetAlertObject(alert);
  alert->CountRecords();
  // No change in the databases means no records to offer, but the object stays with the helper.
  // AlertEvaluate therefore fetches it from there and ignores this result.
  if (!alert->GetDatabasesChanged()) return nullptr;
  if (core_Database* db = alert->GetDatabase(); db && db->GetDatabaseInfo())
    s->StoreItem("qx.dbid.p", db->GetId());
  return alert;
}

// One run of an alert: note the time, deal with expiry, store, search, store again, and last of
// all decide about the mail. Each early return leaves the alert in a state that tells how far the
// run got.
const prString& AlertEvaluate(const char*, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  www_Alert* alerts = AlertOf(helper);
  std::string owner;
  if (!alerts->Owner(owner)) return Empty(helper);
  // A run evaluates its own alert, under its own owner, whatever its
  // variables say.
  if (!g_run_id.empty()) s->StoreItem("qx.alert.id.p", g_run_id.c_str());
  s->StoreItem("qx.alert.username", owner.c_str());
  s->StoreItem("qx.alert.userid.p", owner.c_str());
  std::string id = s->GetItem("qx.alert.id.p", "");
  long suspended = s->GetItem("qx.alert.suspend.p", 0L);
  s->StoreItem("qx.alert.lastran.p", static_cast<const char*>(Now()));
  www_AlertStore::Expiry expiry = Store().CheckExpiry(std::time(nullptr));
  // Starts at "0" so that the early returns below leave no leftover "1" from an earlier run to
  // cause a mail.
  SetChanged(s, "0");
  // An expired alert is deleted and the run ends without StoreAlert, which would store again what
  // was just removed.
  if (expiry.expired) {
    Store().RemoveAlertEntry(id.c_str());
    Store().DeleteAlertFiles(id, owner);
    s->StoreItem("qx.alert.deleted.p", "1");
    return Empty(helper);
  }
  // In the grace period the alert is kept and marked as expired, but not searched.
  if (expiry.inGrace) {
    s->StoreItem("qx.alert.expired.p", "1");
    Store().StoreAlert();
    return Empty(helper);
  }
  s->StoreItem("qx.alert.expired.p", "0");
  // Stored before the search, so the time of the run is kept even when the alert is suspended or
  // yields no alert object.
  Store().StoreAlert();
  if (suspended != 0) return Empty(helper);
  s->EnsureLogin();
  s->GetDatabaseSet();
  AlertRecordSource(alerts);
  core_SDI* alert = alerts->AlertObject();
  if (!alert) return Empty(helper);
  alert->SetUseChecksum(ChecksumOn(s));
  unsigned long n = alert->CountRecords();
  s->StoreItem("qx.alert.newrecords.p", static_cast<long>(n));
  // Taken after the count, as in AlertCreate, and stored below as the starting point of the next
  // run.
  s->StoreItem("qx.alert", alert->GetAlertString());
  NoteRun(s, n);
  Store().StoreAlert();
  // Mail follows new records only: databases that gained records none of
  // which the search finds have nothing to tell.
  SetChanged(s, alert->GetDatabasesChanged() && n > 0 ? "1" : "0");
  return Empty(helper);
}

// Starts this same program as a separate process for one alert and does not wait for it. The
// result of the run is therefore not known here.
const prString& AlertRunBaseline(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  // The same call may be expanded again within a request. It is noted before anything else is
  // done, so a repeat starts no second process, even after a failure.
  if (s->SideEffectMade(callText)) return Empty(helper);
  s->NoteSideEffect(callText, prString());
  std::string owner;
  if (!AlertOf(helper)->Owner(owner)) return Empty(helper);
  std::string id = s->GetItem("qx.alert.id.p", "");
  std::string def = Store().BuildAlertFilename(id, owner, false);
  if (def.empty()) return Empty(helper);
  std::string dir = Store().UserDirectory(owner);
  // The run creates its run file in this directory and could not claim the alert without it.
  if (!FileInfo(dir.c_str()).IsDirectory() && MakeDirectory(dir.c_str()) != FileOk) {
    www_AlertStore::Instance().SetError(("Cannot make user directory " + dir).c_str());
    return Empty(helper);
  }
  // Spares a process that would find the alert claimed and end. The claim taken by the run itself
  // remains the deciding one.
  if (www_alert_run::IsPending(owner, id)) return Empty(helper);
  char self[4096];
  // readlink adds no closing zero, so one byte is kept free for it and it is set below.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Empty(helper);
  self[n] = 0;
  platform::ProgramStart start;
  start.argv = {self, www_alert_run::RunArgument(owner, id)};
  // A session of its own detaches the run from the terminal and process group of the request that
  // started it.
  start.new_session = true;
  // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default for the new
  // program.
  start.default_signals = {SIGPIPE};
  if (int error = platform::StartDetached(start); error != 0)
    s->SetWarning(prString("The alert run could not be started."));
  return Empty(helper);
}
