// Errno.h: texts for error numbers, and the one form of a failed call's log text.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The system's text for `error` ("Permission denied"); thread-safe.
std::string ErrnoText(int error);

// `call() "argument" failed (13: Permission denied)`, or without the
// argument when it is empty: `call() failed (13: Permission denied)`.
std::string CallFailedText(std::string_view call, std::string_view argument, int error);

}  // namespace platform
