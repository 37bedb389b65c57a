// www_DatabaseInfo.h: the database information macros of the group
// "Database List & Database Macros": descriptions, title screens and the
// dates covered, for the opened selection or for the databases a criteria
// text selects. Texts from the databases are data: they pass through the
// record text converter (escaped first, so markup and macro markers in
// them show as text).
#pragma once

#include "prim/prString.h"

class www_MacroHelper;

const prString& QxOpenedDatesCovered(const char* callText, www_MacroHelper* helper);
const prString& QxDatabaseDescriptions(const char* callText, www_MacroHelper* helper);
const prString& QxOpenedTitleScreens(const char* callText, www_MacroHelper* helper);
const prString& QxDbTitleScreen(const char* callText, www_MacroHelper* helper);
