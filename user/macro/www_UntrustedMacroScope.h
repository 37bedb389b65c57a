// www_UntrustedMacroScope.h: marks macro calls whose text came from the
// browser. A command request ("url=cmd", www_Session::RunCommands) runs its
// calls, and everything they expand (an included template, a block), inside
// one scope. While a scope is alive:
//  - stores of names are checked as the browser's (support::MayStore and
//    www_Session::MayStore): no protected name, no name of
//    "immutable.attributes", no "default." stand-in for either;
//  - a macro with side effects is never called: dispatch
//    (www_MacroHelper::Expand) refuses every table row marked
//    MacroEffect::kSideEffects (www_MacroHelper.h) and raises a pending
//    "DENIED" error, which the command request answers with.
// A new macro family gets both for free: it marks the rows of its macros
// that run, write, delete, mail, store, order or end something, and reaches
// every variable it stores under a name an attribute gives through
// support::MayStore. It never tests the scope itself.
//
// The scopes nest (a count); the process is single-threaded.
#pragma once

class www_UntrustedMacroScope {
 public:
  www_UntrustedMacroScope();
  ~www_UntrustedMacroScope();
  www_UntrustedMacroScope(const www_UntrustedMacroScope&) = delete;
  www_UntrustedMacroScope& operator=(const www_UntrustedMacroScope&) = delete;
};

// True while at least one scope is alive.
bool InUntrustedMacroScope();
