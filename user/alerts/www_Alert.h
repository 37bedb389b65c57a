// www_Alert.h: the macro group for alerts: stored searches run again later.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_Alert : public www_MacroHelper {
 public:
  explicit www_Alert(www_Session* session);
};

// Registry factory: helper 12 of the fixed search order.
www_MacroHelper* NewAlert(www_Session* session);
