// www_RecordHelper.cc: the group's macro table.
#include "user/records/www_RecordHelper.h"

#include "user/delivery/www_DeliveryMacros.h"

namespace {

const MacroTableRow kTable[] = {
    {"QX.RECORD.NUMBER.P", nullptr},
    {"QX.RECORD.HOWMANY.P", nullptr},
    {"QX.RECORD.COUNTS", nullptr},
    {"QX.RECORD.TEXT", nullptr},
    {"QX.RECORD.TOC", nullptr},
    {"QX.RECORD.RAW.TOC", nullptr},
    {"QX.RECORD.RAW.TOC.URL.PART", nullptr},
    {"QX.RECORD.FIELDTEXT", nullptr},
    {"QX.RECORD.INITIALIZE", nullptr},
    {"QX.URL.P", nullptr},
    {"QX.CURRENTRECORD.FIELD", nullptr},
    {"QX.RVALUE", nullptr},
    {"QX.CURRENTRECORD.DBID", nullptr},
    {"QX.CURRENTRECORD.SETID", nullptr},
    {"QX.CURRENTRECORD.DBNAME", nullptr},
    {"QX.CURRENTRECORD.TEXT", nullptr},
    {"QX.CURRENTRECORD.PLAINTEXT", nullptr},
    {"QX.CURRENTRECORD.URL", nullptr},
    {"QX.CURRENTRECORD.SHORT.SO", nullptr},
    {"QX.CURRENTRECORD.ABSOLUTE.URL", nullptr},
    {"QX.CURRENTRECORD.ABSTRACT.COST", nullptr},
    {"QX.MAKEQXURL", nullptr},
    {"QX.ADDSPACES", nullptr},
    {"QX.WRAPLINE", nullptr},
    {"QX.BetweenTOC", nullptr},
    {"QX.Record.Toc.Link", nullptr},
    {"QX.Record.Toc.Next", nullptr},
    {"QX.Record.Toc.Prev", nullptr},
    {"QX.RECORD.HASTOC", nullptr},
    {"QX.RecordFieldLabel", nullptr},
    {"QX.DOSNEWLINE", nullptr},
    {"QX.GET.FULL.TEXT.LINK", QxGetFullTextLink},
    {"QX.PROVIDERS.FOREACH", QxProvidersForEach},
    {"QX.PROVIDER.GETCHECKFIELDS", QxProviderGetCheckFields},
    {"QX.PROVIDER.GETSENDFIELDS", QxProviderGetSendFields},
    {"QX.PROVIDER.GETPROTOCOL", QxProviderGetProtocol},
    {"QX.PROVIDER.GETDESTINATION", QxProviderGetDestination},
    {"QX.PROVIDER.GETFORMATTEMPLATE", QxProviderGetFormatTemplate},
    {"QX.PROVIDER.GETCONFIGVALUE", QxProviderGetConfigValue},
    {"QX.DELIVERY.METHODS.FOREACH", QxDeliveryMethodsForEach},
    {"QX.DELIVERY.METHODS.GETCOUNT", QxDeliveryMethodsGetCount},
    {"QX.DELIVERY.METHODS.GETREQUIREDFIELDS", QxDeliveryMethodsGetRequiredFields},
    {"QX.DELIVERY.METHODS.BLANKFIELDS", QxDeliveryMethodsBlankFields},
    {nullptr, nullptr},
};

}  // namespace

www_RecordHelper::www_RecordHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Macros that control Record Text Extraction");
  SetRecordSource("_SHOW");
  AddEntries(kTable);
}

www_MacroHelper* NewRecordHelper(www_Session* session) { return new www_RecordHelper(session); }
