// www_SgmlLinkHelper.cc: the group's macro table.
#include "user/fulltext/www_SgmlLinkHelper.h"

namespace {

const MacroTableRow kTable[] = {
    {"QX.SGML.TOC.URL", nullptr},
    {"QX.LINK", nullptr},
    {"QX.GETNOTATION", nullptr},
    {"QX.WILD.CITATION", nullptr},
    {"QX.SGML.GETSTRUCTUREINDEXES", nullptr},
    {"QX.SGML.TEXTURL", nullptr},
    {nullptr, nullptr},
};

}  // namespace

www_SgmlLinkHelper::www_SgmlLinkHelper(www_Session* session) : www_MacroHelper(session) {
  SetRecordSource("_WILD");
  AddEntries(kTable);
}

www_MacroHelper* NewSgmlLinkHelper(www_Session* session) { return new www_SgmlLinkHelper(session); }
