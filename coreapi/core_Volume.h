// Where the core library looks for local databases. Process-wide, set at
// start-up (before threads run requests).
#ifndef COREAPI_CORE_VOLUME_H
#define COREAPI_CORE_VOLUME_H

// Sets the volume path (a directory); null or "" clears it, and clearing
// also ends the volume-path-only mode.
void core_SetVolumePath(const char* path);
// The volume path, "" when none. Valid until the next core_SetVolumePath.
const char* core_GetVolumePath();
// From now on only the volume path is searched for local databases.
void core_VolumePathOnly();
bool core_IsVolumePathOnly();

#endif
