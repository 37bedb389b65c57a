// DaemonService.cc: the Dispatcher's life inside the service host.
#include "daemon/DaemonService.h"

#include <unistd.h>

namespace nimbald {

DaemonService::~DaemonService() = default;

bool DaemonService::OnInit() {
  std::string directory = ProgramDirectory();
  if (directory.empty() || ::chdir(directory.c_str()) != 0) return false;
  auto server = std::make_unique<Dispatcher>();
  server->SetStopHandler([this] { Handler(1); });
  server->Initialise();
  bool started = !server->Stopped();
  std::lock_guard<std::mutex> lock(server_mutex_);
  server_ = std::move(server);
  return started;
}

void DaemonService::Run() {
  if (server_) server_->Run();
  // Threads joined and sockets closed before the status says stopped.
  std::unique_ptr<Dispatcher> done;
  {
    std::lock_guard<std::mutex> lock(server_mutex_);
    done = std::move(server_);
  }
}

void DaemonService::OnStop() {
  std::lock_guard<std::mutex> lock(server_mutex_);
  if (server_) server_->Stop();
}

}  // namespace nimbald
