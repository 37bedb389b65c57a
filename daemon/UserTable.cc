// UserTable.cc: the queue rules of one user and the table of users.
#include "daemon/UserTable.h"

#include <vector>

#include "platform/Assert.h"

namespace nimbald {

// Holds each user's requests in a queue and feeds them to that user's session process one at a
// time. HandleRequest queues a request, then starts or restarts the process or sends at once on a
// free connection; otherwise the request stays queued until a later SendNext takes it. Waiting
// browser, connection and two start times record where a request stands, and PageDeadline derives
// its time limit from them. The table finds entries by number and drops them on request, by
// socket, when late or when idle.
UserEntry::~UserEntry() = default;

void UserEntry::SetSite(const std::string& siteDirectory) {
  site_directory_ = siteDirectory;
  // With "/srv/a" this gives "/srv/a/nimbal.net"; an empty directory leaves the bare relative
  // name.
  std::string file =
      siteDirectory.empty() ? std::string("nimbal.net") : siteDirectory + "/nimbal.net";
  masks_.Load(file);
}

bool UserEntry::Push(QueuedRequest request) {
  idle_since_ = 0;
  NM_ASSERT(queue_.size() <= kQueueLimit);  // invariant (3)
  // The request out to the process has left the queue and does not count: with 100 waiting, the
  // next is refused. The caller still has to answer that browser.
  if (queue_.size() >= kQueueLimit) {
    host_.Log("Adult input queue is full. New request discarded");
    return false;
  }
  queue_.push_back(std::move(request));
  return true;
}

std::optional<QueuedRequest> UserEntry::Pop() {
  if (queue_.empty()) return std::nullopt;
  QueuedRequest first = std::move(queue_.front());
  queue_.pop_front();
  // Idle time runs from the moment the queue empties, even though the request just taken may still
  // be out; DropIdle therefore checks the waiting browser too.
  if (queue_.empty()) idle_since_ = host_.Now();
  NM_ASSERT(queue_.empty() || idle_since_ == 0);  // invariant (3)
  return first;
}

bool UserEntry::SendNext(int connection) {
  if (connection < 0) return false;
  NM_ASSERT(connection_ < 0 || connection_ == connection);  // invariant (1): one registration
  NM_ASSERT(waiting_browser_ < 0);                          // invariant (2): one request out
  // Recorded before the queue is looked at, so that a process registering with nothing queued can
  // be sent a later request directly by HandleRequest.
  connection_ = connection;
  started_since_.reset();
  std::optional<QueuedRequest> next = Pop();
  if (!next) {
    ClearWaitingBrowser();
    return false;
  }
  waiting_browser_ = next->browser;
  sequence_ = next->sequence;
  // Counted from now even when the write fails: then nothing comes back, and
  // the deadline answers the browser.
  out_since_ = host_.Clock();
  // The frame's own marker is the only "NMREQUEST" in it: the variable text
  // has every other one escaped.
  return host_.SendFrame(connection, next->variableText + "NMREQUEST");
}

// Leaves the queue alone: the requests still waiting, including the one HandleRequest has just
// pushed, go to the new process.
void UserEntry::Restart() {
  host_.Log("Have to restart nimbal_user");
  process_.Forget();
  // The dead process's connection and the request it held are over.
  if (connection_ >= 0) host_.CloseConnection(connection_);
  connection_ = -1;
  if (waiting_browser_ >= 0) host_.AnswerProblem(waiting_browser_, kDropStatus);
  ClearWaitingBrowser();
}

bool UserEntry::Start(const char* relogin) {
  started_ = host_.StartProcess(*this, relogin);
  if (started_) {
    started_since_ = host_.Clock();
  } else {
    started_since_.reset();
  }
  return started_;
}

std::optional<std::chrono::steady_clock::time_point> UserEntry::PageDeadline(
    std::chrono::seconds limit) const {
  // A request out counts from its sending, otherwise a queue waiting on an unregistered process
  // counts from the start. Sent at second 100 with a limit of 30, the page is due at 130.
  if (waiting_browser_ >= 0 && out_since_) return *out_since_ + limit;
  if (connection_ < 0 && started_since_ && !queue_.empty()) return *started_since_ + limit;
  return std::nullopt;
}

bool UserEntry::HandleRequest(QueuedRequest request, bool newNumber) {
  // Copied first, because the request is moved into Push and is gone even when Push refuses it.
  int browser = request.browser;
  if (first_request_) {
    first_request_ = false;
    if (!Push(std::move(request))) {
      host_.AnswerProblem(browser, "503 Service Unavailable");
      return true;
    }
    return Start(newNumber ? "N" : "Y");
  }
  bool wasWaiting = waiting_browser_ >= 0;
  if (!Push(std::move(request))) {
    host_.AnswerProblem(browser, "503 Service Unavailable");
    return true;
  }
  if (!process_.Running()) {
    Restart();
    return Start("Y");
  }
  // If a request is out or the process has not registered, the new one stays queued for a later
  // SendNext.
  if (!wasWaiting && connection_ >= 0) SendNext(connection_);
  return true;
}

void UserEntry::Drop(const char* status) {
  if (connection_ >= 0) host_.CloseConnection(connection_);
  connection_ = -1;
  if (waiting_browser_ >= 0) host_.AnswerProblem(waiting_browser_, status);
  ClearWaitingBrowser();
  while (!queue_.empty()) {
    host_.AnswerProblem(queue_.front().browser, status);
    queue_.pop_front();
  }
  process_.Forget();
  started_since_.reset();
  masks_.Clear();
  NM_ASSERT(connection_ < 0 && waiting_browser_ < 0 && queue_.empty());  // invariant (4)
}

UserEntry* UserTable::Find(std::uint64_t number) {
  auto it = entries_.find(number);
  return it == entries_.end() ? nullptr : it->second.get();
}

UserEntry& UserTable::FindOrCreate(std::uint64_t number) {
  std::unique_ptr<UserEntry>& slot = entries_[number];
  if (!slot) slot = std::make_unique<UserEntry>(number, host_);
  return *slot;
}

bool UserTable::SendNext(int connection, std::uint64_t number) {
  UserEntry* entry = Find(number);
  if (entry == nullptr || connection < 0) return false;
  return entry->SendNext(connection);
}

void UserTable::Drop(std::uint64_t number, const char* status) {
  auto it = entries_.find(number);
  if (it == entries_.end()) return;
  // The entry leaves the table before its sockets are closed and answered, so a lookup of the
  // number during those calls finds nothing.
  std::unique_ptr<UserEntry> entry = std::move(it->second);
  entries_.erase(it);
  entry->Drop(status);
}

void UserTable::DropBySocket(int socket, const char* status) {
  if (socket < 0) return;
  // Numbers are collected first, since Drop erases from the map being walked.
  std::vector<std::uint64_t> doomed;
  for (const auto& [number, entry] : entries_) {
    if (entry->Connection() == socket || entry->WaitingBrowser() == socket)
      doomed.push_back(number);
  }
  for (std::uint64_t number : doomed) {
    // Makes the entry let go of the socket, so that Drop neither closes nor answers on it; the
    // caller does the closing.
    Find(number)->ForgetSocket(socket);
    Drop(number, status);
  }
}

std::optional<std::chrono::steady_clock::time_point> UserTable::DropLate(
    std::chrono::steady_clock::time_point now, std::chrono::seconds limit) {
  std::vector<std::uint64_t> late;
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& [number, entry] : entries_) {
    std::optional<std::chrono::steady_clock::time_point> deadline = entry->PageDeadline(limit);
    if (!deadline) continue;
    // A deadline equal to now is late. With deadlines 130 and 140 and now at 130, the first entry
    // is dropped and 140 is returned.
    if (*deadline <= now) {
      late.push_back(number);
    } else if (!next || *deadline < *next) {
      next = deadline;
    }
  }
  for (std::uint64_t number : late) {
    host_.Log(("nimbal_user " + std::to_string(number) + " gave no page within " +
               std::to_string(limit.count()) + " seconds")
                  .c_str());
    Drop(number, kLateStatus);
  }
  return next;
}

// The limit is a point in time, not a duration: with 9400, an entry idle since 9000 goes and one
// idle since 9400 stays.
int UserTable::DropIdle(std::time_t limit) {
  std::vector<std::uint64_t> doomed;
  for (const auto& [number, entry] : entries_) {
    // A request still out to the process is not idleness, however long it runs.
    if (entry->IdleSince() > 0 && entry->IdleSince() < limit && entry->WaitingBrowser() < 0) {
      doomed.push_back(number);
    }
  }
  for (std::uint64_t number : doomed) {
    host_.Log(("removing idle nimbal_user " + std::to_string(number)).c_str());
    Drop(number);
  }
  return static_cast<int>(doomed.size());
}

void UserTable::Dump(std::FILE* out, int listenSocket) {
  std::fprintf(out, entries_.empty() ? "No Nimbal_User table:\n" : "Nimbal_User table:\n");
  for (const auto& [number, entry] : entries_) {
    std::fprintf(out, "  User number %s\n", std::to_string(number).c_str());
    std::fprintf(out, "    - process handle  %d\n", static_cast<int>(entry->Process().Pid()));
    std::fprintf(out, "    - connection      %d\n", entry->Connection());
    std::fprintf(out, "    - listen          %d\n", listenSocket);
    std::fprintf(out, "    - waiting browser %d\n", entry->WaitingBrowser());
  }
  std::fprintf(out, "\n");
}

}  // namespace nimbald
