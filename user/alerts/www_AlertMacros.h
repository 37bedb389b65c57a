// www_AlertMacros.h: the handlers of the alert group (www_Alert.cc holds
// the table): managing alerts (www_AlertMacros.cc), baselines and runs
// (www_AlertRun.cc), the administrator's shared alerts (www_AlertAdmin.cc).
#pragma once

#include "prim/prString.h"

class www_MacroHelper;
class core_RecordArray;
class www_Alert;

const prString& AlertStore(const char* callText, www_MacroHelper* helper);
const prString& AlertList(const char* callText, www_MacroHelper* helper);
const prString& AlertLoad(const char* callText, www_MacroHelper* helper);
const prString& AlertGetPermissions(const char* callText, www_MacroHelper* helper);
const prString& AlertGetDefaults(const char* callText, www_MacroHelper* helper);
const prString& AlertStoreDefaults(const char* callText, www_MacroHelper* helper);
const prString& AlertPrepopulateList(const char* callText, www_MacroHelper* helper);
const prString& AlertGetValue(const char* callText, www_MacroHelper* helper);
const prString& AlertMakeCapsuleHistory(const char* callText, www_MacroHelper* helper);
const prString& AlertRemoveReferbacks(const char* callText, www_MacroHelper* helper);
const prString& AlertCountAlerts(const char* callText, www_MacroHelper* helper);
const prString& AlertDelete(const char* callText, www_MacroHelper* helper);
const prString& AlertDeleteSeveral(const char* callText, www_MacroHelper* helper);
const prString& AlertRun(const char* callText, www_MacroHelper* helper);
const prString& AlertEdit(const char* callText, www_MacroHelper* helper);
const prString& AlertNothing(const char* callText, www_MacroHelper* helper);
const prString& AlertChangeName(const char* callText, www_MacroHelper* helper);
const prString& AlertBadSetIds(const char* callText, www_MacroHelper* helper);
const prString& AlertCheckDbs(const char* callText, www_MacroHelper* helper);
const prString& AlertExcludedDbs(const char* callText, www_MacroHelper* helper);

const prString& AlertCreate(const char* callText, www_MacroHelper* helper);
const prString& AlertEvaluate(const char* callText, www_MacroHelper* helper);
const prString& AlertRunBaseline(const char* callText, www_MacroHelper* helper);
// The record source "ALERT" of the helper.
core_RecordArray* AlertRecordSource(www_Alert* helper);

const prString& AdminAlertsForEach(const char* callText, www_MacroHelper* helper);
const prString& AdminUsersForEach(const char* callText, www_MacroHelper* helper);
const prString& AlertDetails(const char* callText, www_MacroHelper* helper);
const prString& AlertRegister(const char* callText, www_MacroHelper* helper);
const prString& AdminDeleteSubscribers(const char* callText, www_MacroHelper* helper);

// The search of "qx.search.value.p" resolved and its steps: false, with the
// error `noHistory`, when it refers back and no search history exists.
bool AlertResolveSearch(www_MacroHelper* helper, const char* noHistory, prString& search,
                        prString& steps);
