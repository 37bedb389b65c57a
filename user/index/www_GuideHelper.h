// www_GuideHelper.h: the macro group for on-line guides (entries built in
// code): a guide's table of contents with links to its topics, the text of
// one topic, and the name of the database whose guide is shown.
//
// The guide shown is that of the open set's member named by
// "QX.GUIDE.DBID.P", else that of the open set. Titles and texts of topics
// are data and are HTML-escaped.
#pragma once

#include "user/macro/www_MacroHelper.h"

class core_Database;

class www_GuideHelper : public www_MacroHelper {
 public:
  explicit www_GuideHelper(www_Session* session);

  // The database whose guide is shown; null without an open set.
  core_Database* GuideDatabase();
  // The session link to topic n of the guide ("dbutext.htm").
  prString TopicLink(unsigned long n);
};

// Registry factory: helper 9 of the fixed search order.
www_MacroHelper* NewGuideHelper(www_Session* session);
