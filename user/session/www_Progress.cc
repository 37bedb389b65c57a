/*
 * Formats each progress text into a static buffer picked by its kind; static storage starts
 * zeroed, so a kind not yet recorded reads as empty.
 */
#include "user/session/www_Progress.h"

#include <cstdarg>
#include <cstdio>

namespace {
char g_progress[static_cast<std::size_t>(www_ProgressKind::kCount)][kProgressTextSize];
}

void www_RecordProgress(www_ProgressKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_progress[static_cast<std::size_t>(kind)], kProgressTextSize, format, args);
  va_end(args);
}

const char* www_ProgressText(www_ProgressKind kind) {
  return g_progress[static_cast<std::size_t>(kind)];
}
