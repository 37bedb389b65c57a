// DaemonService.cc: the Dispatcher's life inside the service host.
#include "daemon/DaemonService.h"

#include <unistd.h>

namespace nimbald {

DaemonService::~DaemonService() = default;

bool DaemonService::OnInit() {
  std::string directory = ProgramDirectory();
  if (directory.empty() || ::chdir(directory.c_str()) != 0) return false;
  server_ = std::make_unique<Dispatcher>();
  server_->SetStopHandler([this] { Handler(1); });
  server_->Initialise();
  return !server_->Stopped();
}

void DaemonService::Run() {
  if (server_) server_->Run();
  server_.reset();  // threads joined and sockets closed before the status says stopped
}

void DaemonService::OnStop() {
  if (server_) server_->Stop();
}

}  // namespace nimbald
