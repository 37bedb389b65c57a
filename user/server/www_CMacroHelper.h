// www_CMacroHelper.h: the macro group for plain functions over the core library's objects; entries
// built in code. Its table names every macro of the group in search order; a macro whose handler is
// still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_CMacroHelper : public www_MacroHelper {
 public:
  explicit www_CMacroHelper(www_Session* session);
};

// Registry factory: helper 2 of the fixed search order.
www_MacroHelper* NewCMacroHelper(www_Session* session);
