// DaemonService.h: the service that runs the Dispatcher.
#ifndef DAEMON_DAEMONSERVICE_H
#define DAEMON_DAEMONSERVICE_H

#include <memory>
#include <mutex>

#include "daemon/CNTService.h"
#include "daemon/Dispatcher.h"

namespace nimbald {

class DaemonService : public CNTService {
 public:
  DaemonService() : CNTService("Nimbald") {}
  ~DaemonService() override;

 protected:
  // Makes the program's directory current, then builds and starts the
  // Dispatcher; false when it did not start.
  bool OnInit() override;
  void Run() override;
  void OnStop() override;

 private:
  // OnStop may come from the control thread while Run ends.
  std::mutex server_mutex_;
  std::unique_ptr<Dispatcher> server_;  // guarded by server_mutex_ when reset
};

}  // namespace nimbald

#endif
