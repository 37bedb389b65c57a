// www_SearchHelper.cc: the group's macro table.
#include "user/search/www_SearchHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"qx.asl.list", nullptr},
    {"qx.asl.refine_list", nullptr},
    {"QX.RECORD.SEARCH", nullptr},
    {"qx.term.definition", nullptr},
    {"qx.term.prepare_detail", nullptr},
    {"qx.term.permuted_list", nullptr},
    {"qx.searchhistory.build", nullptr},
    {"qx.load.history_list", nullptr},
    {"qx.load.history_desc", nullptr},
    {"qx.save.history_list", nullptr, MacroEffect::kSideEffects},
    {"qx.edit.history_list", nullptr, MacroEffect::kSideEffects},
    {"qx.delete.history_list", nullptr, MacroEffect::kSideEffects},
    {"qx.rename.history_list", nullptr, MacroEffect::kSideEffects},
    {"qx.date.setup", nullptr},
    {"qx.add.dashes", nullptr},
    {"qx.hist.unique", nullptr},
    {nullptr, nullptr},
};

}  // namespace

www_SearchHelper::www_SearchHelper(www_Session* session) : www_MacroHelper(session) {
  SetTitle("Search Macros");
  SetRecordSource("_SEARCH");
  AddEntries(kTable);
}

www_MacroHelper* NewSearchHelper(www_Session* session) { return new www_SearchHelper(session); }
