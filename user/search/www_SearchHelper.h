// www_SearchHelper.h: the macro group for searching, the search history, thesaurus terms and saved
// histories. Its table names every macro of the group in search order; a macro whose handler is
// still null is passed over by dispatch.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_SearchHelper : public www_MacroHelper {
 public:
  explicit www_SearchHelper(www_Session* session);
};

// Registry factory: helper 4 of the fixed search order.
www_MacroHelper* NewSearchHelper(www_Session* session);
