// LoginHolder.cc: holder texts from /proc.
#include "qdb/accounts/LoginHolder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qdb::server {
namespace {

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// Field 22 of /proc/PID/stat: the start time after boot, in clock ticks.
// The command name (field 2) is in parentheses and may hold blanks and
// parentheses itself, so the fields are counted from its last ")".
std::string StartTicks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  std::string stat = text.str();
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return "";
  }
  return field;
}

}  // namespace

std::string LoginHolderOf(long pid) {
  std::string start = StartTicks(pid);
  if (start.empty()) return "";
  return BootId() + ":" + std::to_string(pid) + ":" + start;
}

const std::string& ThisLoginHolder() {
  static const std::string holder = LoginHolderOf(static_cast<long>(::getpid()));
  return holder;
}

bool LoginHolderAlive(const std::string& holder) {
  std::size_t first = holder.find(':');
  std::size_t second = first == std::string::npos ? first : holder.find(':', first + 1);
  if (second == std::string::npos) return false;
  char* end = nullptr;
  std::string pid_text = holder.substr(first + 1, second - first - 1);
  long pid = std::strtol(pid_text.c_str(), &end, 10);
  if (pid_text.empty() || *end != 0 || pid <= 0) return false;
  return LoginHolderOf(pid) == holder;
}

}  // namespace qdb::server
