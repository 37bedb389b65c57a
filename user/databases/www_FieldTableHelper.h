// www_FieldTableHelper.h: the macro group for field tables of the opened selection.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_FieldTableHelper : public www_MacroHelper {
 public:
  explicit www_FieldTableHelper(www_Session* session);
};

// Registry factory: helper 3 of the fixed search order.
www_MacroHelper* NewFieldTableHelper(www_Session* session);
