// www_SgmlLinkHelper.h: the macro group for SGML documents and links into them.
// Its table names every macro of the group in search order; a macro whose
// handler is still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_SgmlLinkHelper : public www_MacroHelper {
 public:
  explicit www_SgmlLinkHelper(www_Session* session);
};

// Registry factory: helper 8 of the fixed search order.
www_MacroHelper* NewSgmlLinkHelper(www_Session* session);
