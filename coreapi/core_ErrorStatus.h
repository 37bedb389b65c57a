// core_ErrorStatus: start-up of the core error status. Initialize opens the
// first error level; SetErrorConfig takes message texts from a store, so a
// site can override the texts of "qxcore.err": an item "<prefix>.<code>"
// (decimal code) gives that code's text. The error roles themselves are the
// core_Error* functions of coreapi/core_Error.h.
#ifndef COREAPI_CORE_ERRORSTATUS_H
#define COREAPI_CORE_ERRORSTATUS_H

#include <string_view>

#include "coreapi/core_Config.h"
#include "coreapi/core_Error.h"

class core_ErrorStatus {
 public:
  // Clears the status and leaves exactly one level open (the fatal handler
  // unwinds to it).
  static void Initialize();
  // Copies the "<prefix>.<code>" items of config into the message table.
  // Null config or prefix: nothing.
  static void SetErrorConfig(const core_Config* config, const char* prefix);

  // Conveniences over core_Error.h.
  static void Reset() { core_ErrorReset(); }
  static bool Pending() { return core_ErrorPending() != 0; }
  static long Code() { return core_ErrorCode(); }
  static const char* Text() { return core_ErrorText(); }
  static void Set(long code, const char* text) { core_ErrorSet(code, text); }

  // Reads "qxcore.err"-style message lines (see qdb/README.md) into the
  // message table; false when the file cannot be read. Bad lines are
  // skipped and counted in *badLines when given.
  static bool LoadMessages(const char* path, int* badLines = nullptr);
  // The same over a text in memory; returns the number of bad lines.
  static int LoadMessageText(std::string_view text);
};

#endif
