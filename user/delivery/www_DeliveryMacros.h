// www_DeliveryMacros.h: the document-delivery macros. The twelve provider
// and method macros sit in the record group's table (www_RecordHelper.cc),
// "QX.DD.LOAD.USER.CONFIG" in the support group's; every one outputs the
// empty text while no manager exists (DD::Instance()).
#pragma once

#include "prim/prString.h"

class www_MacroHelper;
class www_Variables;

const prString& QxGetFullTextLink(const char* callText, www_MacroHelper* helper);
const prString& QxProvidersForEach(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetCheckFields(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetSendFields(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetProtocol(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetDestination(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetFormatTemplate(const char* callText, www_MacroHelper* helper);
const prString& QxProviderGetConfigValue(const char* callText, www_MacroHelper* helper);
const prString& QxDeliveryMethodsForEach(const char* callText, www_MacroHelper* helper);
const prString& QxDeliveryMethodsGetCount(const char* callText, www_MacroHelper* helper);
const prString& QxDeliveryMethodsGetRequiredFields(const char* callText, www_MacroHelper* helper);
const prString& QxDeliveryMethodsBlankFields(const char* callText, www_MacroHelper* helper);
const prString& QxDdLoadUserConfig(const char* callText, www_MacroHelper* helper);

// Start-up: makes the process's manager and loads the providers from the
// process configuration (installed as a plug of www_UserProcess).
void www_StartDelivery(www_Variables& configuration);
