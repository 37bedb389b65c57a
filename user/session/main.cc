// main.cc: nimbal_user, one session process per browser user (or one alert
// run). The exit status is not used by the daemon.
#include "user/session/www_UserProcess.h"

int main(int argc, char** argv) {
  www_UserProcess process;
  process.Initialize(argc, argv);
  process.Run();
  process.CloseConnection();
  return 0;
}
