// www_AccountHelper.h: the macro group for account figures, servers and logout.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_AccountHelper : public www_MacroHelper {
 public:
  explicit www_AccountHelper(www_Session* session);
};

// Registry factory: helper 7 of the fixed search order.
www_MacroHelper* NewAccountHelper(www_Session* session);
