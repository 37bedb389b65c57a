// www_LoginHelper.h: the macro group for the login to the database server.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_LoginHelper : public www_MacroHelper {
 public:
  explicit www_LoginHelper(www_Session* session);
};

// Registry factory: helper 6 of the fixed search order.
www_MacroHelper* NewLoginHelper(www_Session* session);
