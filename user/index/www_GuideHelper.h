// www_GuideHelper.h: the macro group for on-line guides; entries built in code.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_GuideHelper : public www_MacroHelper {
 public:
  explicit www_GuideHelper(www_Session* session);
};

// Registry factory: helper 9 of the fixed search order.
www_MacroHelper* NewGuideHelper(www_Session* session);
