// core_Volume.cc: the volume path of the local databases.
#include "coreapi/core_Volume.h"

#include <mutex>
#include <string>

namespace {
std::mutex volume_mutex;
std::string volume_path;   // guarded by volume_mutex
bool volume_only = false;  // guarded by volume_mutex
}  // namespace

void core_SetVolumePath(const char* path) {
  std::lock_guard<std::mutex> lock(volume_mutex);
  volume_path = path ? path : "";
  if (volume_path.empty()) volume_only = false;
}

const char* core_GetVolumePath() {
  std::lock_guard<std::mutex> lock(volume_mutex);
  return volume_path.c_str();
}

void core_VolumePathOnly() {
  std::lock_guard<std::mutex> lock(volume_mutex);
  volume_only = true;
}

bool core_IsVolumePathOnly() {
  std::lock_guard<std::mutex> lock(volume_mutex);
  return volume_only;
}
