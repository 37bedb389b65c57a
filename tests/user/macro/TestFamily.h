// TestFamily.h: a macro group of the tests' own, registered after the
// product's twelve, as a family built later would be: one macro that serves
// a typed answer through the session's header call, and one marked as having
// side effects that counts its runs.
#pragma once

#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Session.h"

namespace test_family {

inline int gSideEffectRuns = 0;

inline const prString& TypedAnswer(const char*, www_MacroHelper* helper) {
  helper->Session()->SetAnswerHeader("Content-type", prString("application/xml"));
  helper->Output() = "<doc/>";
  return helper->Output();
}

inline const prString& SideEffect(const char*, www_MacroHelper* helper) {
  ++gSideEffectRuns;
  helper->Output() = "ran";
  return helper->Output();
}

class Helper : public www_MacroHelper {
 public:
  explicit Helper(www_Session* session) : www_MacroHelper(session) {
    static const MacroTableRow kTable[] = {
        {"TEST.TYPED.ANSWER", TypedAnswer},
        {"TEST.SIDE.EFFECT", SideEffect, MacroEffect::kSideEffects},
        {nullptr, nullptr},
    };
    AddEntries(kTable);
  }
};

inline www_MacroHelper* NewHelper(www_Session* session) { return new Helper(session); }

// Registers the group once per process; call before the session's first
// macro.
inline void Register() {
  static const bool registered = RegisterMacroHelper(NewHelper);
  (void)registered;
}

}  // namespace test_family
