// www_RecordHelper.h: the macro group for record display, full texts, tables of contents and
// document delivery. Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_RecordHelper : public www_MacroHelper {
 public:
  explicit www_RecordHelper(www_Session* session);
};

// Registry factory: helper 11 of the fixed search order.
www_MacroHelper* NewRecordHelper(www_Session* session);
