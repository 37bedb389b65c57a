// ThreadedWebServer.cc: accepting browsers and collecting their threads.
#include "daemon/ThreadedWebServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace nimbald {
namespace {

// Connections taken from the listener per wake-up of the loop.
constexpr int kAcceptBurst = 64;

}  // namespace

ThreadedWebServer::ThreadedWebServer() {
  services_.staticAnswer = [this](const std::string& path) {
    std::lock_guard<std::mutex> lock(IoMutex());
    if (std::shared_ptr<const std::string> document = GetAnswer(path)) return document;
    return std::make_shared<const std::string>(ProblemAnswer("404 Not Found"));
  };
  services_.problemAnswer = [this](const char* status) { return ProblemAnswer(status); };
  services_.prepare = [this](BrowserRequest& request, const std::string& peer) {
    std::vector<std::unique_ptr<RequestPreparation>> spent;
    {
      std::lock_guard<std::mutex> lock(spent_mutex_);
      spent.swap(spent_);
    }
    spent.clear();
    PrepareRequest(request, peer);
  };
}

void ThreadedWebServer::PrepareRequest(BrowserRequest&, const std::string&) const {}

ThreadedWebServer::~ThreadedWebServer() {
  readers_.StopAll();
  writers_.StopAll();
  for (auto& t : readers_.TakeFinished()) {
    if (!t->SocketReleased()) CloseSocket(t->Socket());
  }
  for (auto& t : writers_.TakeFinished()) {
    if (!t->SocketReleased()) CloseSocket(t->Socket());
  }
}

void ThreadedWebServer::readMessage(int listenSocket) {
  // The listener does not block (WebServer::Initialise): take what is waiting.
  for (int i = 0; i < kAcceptBurst; ++i) {
    struct sockaddr_in peer {};
    socklen_t length = sizeof peer;
    int socket =
        ::accept4(listenSocket, reinterpret_cast<struct sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // none left waiting
      // Out of descriptors: rest the listener. Any other error concerns only
      // the connection that failed: take the next.
      if (AcceptFailed(listenSocket, errno)) return;
      continue;
    }
    char address[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    auto reader = std::make_unique<ReaderThread>(socket, address, &services_);
    // Only a request for the main thread is worth waking it for. A reader
    // that answered by itself has closed its connection already; its object
    // is freed at the next pass of the loop, which comes within 100 ms while
    // readers are pending.
    ReaderThread* started = reader.get();
    reader->Start(pool_, [this, started] {
      if (started->HasRequest()) Wake();
    });
    readers_.Add(std::move(reader));
  }
}

void ThreadedWebServer::writeMessage(int socket, std::string text) {
  auto writer = std::make_unique<WriterThread>(socket, std::move(text));
  // A writer closes its own connection; what is left, freeing its object,
  // waits for the next pass of the loop (within 100 ms while writers are
  // pending), so that no page costs the main thread a second wake-up.
  writer->Start(pool_, nullptr);
  writers_.Add(std::move(writer));
  write_pending_ = true;
}

void ThreadedWebServer::HandleFinishedThreads() {
  HandleFinishedReaders();
  HandleFinishedWriters();
}

void ThreadedWebServer::HandleFinishedReaders() {
  if (!read_pending_) return;
  readers_.Reap(std::time(nullptr));
  for (auto& thread : readers_.TakeFinished()) {
    remote_address_ = thread->Peer();
    int socket = thread->Socket();
    if (thread->HasRequest()) {
      BrowserRequest request = thread->TakeRequest();
      HandleBrowserRequest(socket, request);
      if (request.preparation) {
        std::lock_guard<std::mutex> lock(spent_mutex_);
        spent_.push_back(std::move(request.preparation));
      }
    } else if (!thread->SocketReleased()) {
      CloseSockets(ListenSocket(), socket);
    }  // else answered in the thread, or a bad read: the thread has closed it
  }
  if (!readers_.AnyRunning()) read_pending_ = false;
}

void ThreadedWebServer::HandleFinishedWriters() {
  if (!write_pending_) return;
  writers_.Reap(std::time(nullptr));
  for (auto& thread : writers_.TakeFinished()) {
    if (!thread->SocketReleased()) CloseSocket(thread->Socket());
  }
  if (!writers_.AnyRunning()) write_pending_ = false;
}

}  // namespace nimbald
