// www_SearchMacros.h: the handlers of the group "Search Macros", by file.
#pragma once

#include "prim/prString.h"

// Declares the macro handlers that the table in www_SearchHelper.cc binds to template names; one
// common signature lets them share that table. The helper passed in must be the group's own
// www_SearchHelper, because QxRecordSearch casts to it without a check.
class www_MacroHelper;

// www_SearchRun.cc
const prString& QxRecordSearch(const char* callText, www_MacroHelper* helper);
// www_HistoryBuild.cc
const prString& QxSearchHistoryBuild(const char* callText, www_MacroHelper* helper);
// www_Thesaurus.cc
const prString& QxTermDefinition(const char* callText, www_MacroHelper* helper);
const prString& QxTermPrepareDetail(const char* callText, www_MacroHelper* helper);
const prString& QxTermPermutedList(const char* callText, www_MacroHelper* helper);
// www_SavedHistories.cc
const prString& QxSaveHistoryList(const char* callText, www_MacroHelper* helper);
const prString& QxDeleteHistoryList(const char* callText, www_MacroHelper* helper);
// Takes a position counted in the order in which QxLoadHistoryDesc lists the blocks, so a save or
// delete in between can shift it.
const prString& QxLoadHistoryList(const char* callText, www_MacroHelper* helper);
const prString& QxLoadHistoryDesc(const char* callText, www_MacroHelper* helper);
const prString& QxRenameHistoryList(const char* callText, www_MacroHelper* helper);
const prString& QxHistUnique(const char* callText, www_MacroHelper* helper);
const prString& QxAddDashes(const char* callText, www_MacroHelper* helper);
const prString& QxDateSetup(const char* callText, www_MacroHelper* helper);
// www_Suggest.cc
const prString& QxAslList(const char* callText, www_MacroHelper* helper);
const prString& QxAslRefineList(const char* callText, www_MacroHelper* helper);
