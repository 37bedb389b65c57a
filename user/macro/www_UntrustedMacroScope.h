// www_UntrustedMacroScope.h: marks macro calls whose text came from the
// browser (command requests). While a scope is alive, macros that store
// variables refuse the names only templates and configuration may set.
#pragma once

class www_UntrustedMacroScope {
 public:
  www_UntrustedMacroScope();
  ~www_UntrustedMacroScope();
  www_UntrustedMacroScope(const www_UntrustedMacroScope&) = delete;
  www_UntrustedMacroScope& operator=(const www_UntrustedMacroScope&) = delete;
};

bool InUntrustedMacroScope();
