// www_DatabaseHelper.h: the macro group for the database list and the opened selection.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_DatabaseHelper : public www_MacroHelper {
 public:
  explicit www_DatabaseHelper(www_Session* session);
};

// Registry factory: helper 1 of the fixed search order.
www_MacroHelper* NewDatabaseHelper(www_Session* session);
