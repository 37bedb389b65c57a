// CoreDebug: the core library's debug level, which gates the debug output of
// both programs (for example, above 10 macro dispatch is traced).
// It is read from the environment variable NIMBAL_DEBUG (a decimal number)
// when the library is loaded, and core_Environment::Start replaces it with
// the setting "debug.level" when the loaded configuration holds one.
// A plain int: written at start-up, read everywhere after.
#ifndef COREAPI_CORE_DEBUG_H
#define COREAPI_CORE_DEBUG_H

extern int CoreDebug;

// The level NIMBAL_DEBUG names: its decimal value, 0 when unset or not a
// number. Exposed so that tests and start-up code can re-read it.
int core_DebugFromEnvironment();

#endif
