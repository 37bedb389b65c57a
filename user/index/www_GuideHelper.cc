// www_GuideHelper.cc: the group's entries, built in code with their descriptions.
#include "user/index/www_GuideHelper.h"

www_GuideHelper::www_GuideHelper(www_Session* session) : www_MacroHelper(session) {
  AddEntry("QX.GUIDE.TOC", nullptr, "Inserts guide urls.");
  AddEntry("QX.GUIDE.TOPIC", nullptr, "Inserts guide urls.");
  AddEntry("QX.GUIDE.DBNAME", nullptr, "Inserts guide urls.");
}

www_MacroHelper* NewGuideHelper(www_Session* session) { return new www_GuideHelper(session); }
