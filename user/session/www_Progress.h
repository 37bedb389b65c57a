// www_Progress.h: the process-wide progress texts ("last action" buffers).
// Each kind of step overwrites its own buffer, so a fatal-error report can say
// what the process was doing. A text longer than its buffer is cut.
// Single-threaded, like the session process.
#ifndef USER_SESSION_WWW_PROGRESS_H
#define USER_SESSION_WWW_PROGRESS_H

#include <cstddef>

enum class www_ProgressKind {
  Template,      // "Opening template %s"
  State,         // "Getting state info for %d %s"
  Size,          // "size = %d"
  ErrorForm,     // "Fetch the error form. Error=%s"
  Helpers,       // "ConstructHelpers count=%d"
  Mail,          // "SendMessageToAdministrator(%s,%s)"
  SaveTemplate,  // "SaveTemplate(%s)"
  Date,          // the date conversion texts
  kCount
};

inline constexpr std::size_t kProgressTextSize = 512;

// Formats into the buffer of `kind` (snprintf rules; cut to the buffer).
void www_RecordProgress(www_ProgressKind kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The last text of `kind`; empty before the first record. Valid until the
// next record of the same kind.
const char* www_ProgressText(www_ProgressKind kind);

#endif  // USER_SESSION_WWW_PROGRESS_H
