// www_SearchMacros.h: the handlers of the group "Search Macros", by file.
#pragma once

#include "prim/prString.h"

class www_MacroHelper;

// www_SearchRun.cc
const prString& QxRecordSearch(const char* callText, www_MacroHelper* helper);
// www_HistoryBuild.cc
const prString& QxSearchHistoryBuild(const char* callText, www_MacroHelper* helper);
