// www_FieldIndexHelper.h: the macro group for browsing the index of a field.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_FieldIndexHelper : public www_MacroHelper {
 public:
  explicit www_FieldIndexHelper(www_Session* session);
};

// Registry factory: helper 10 of the fixed search order.
www_MacroHelper* NewFieldIndexHelper(www_Session* session);
