// www_UntrustedMacroScope.cc: a nesting count; the process is single-threaded.
#include "user/macro/www_UntrustedMacroScope.h"

namespace {
int gUntrusted = 0;
}

www_UntrustedMacroScope::www_UntrustedMacroScope() { ++gUntrusted; }
www_UntrustedMacroScope::~www_UntrustedMacroScope() { --gUntrusted; }
bool InUntrustedMacroScope() { return gUntrusted > 0; }
