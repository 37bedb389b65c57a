// www_SgmlLinkHelper.h: the macro group for SGML documents and links into
// them (record source "_WILD"): the link to a separate table-of-contents
// database, links to the documents QX URLs name (a long one parked in a
// persistent variable), notations, the last served document, the structure
// indexes of a database and the link to a record's full text.
//
// Links that leave the site's pages are built on the setting
// "www.public_url" (an http or https address), never on the request's own
// host name. Parked links reuse the variable that already holds the same
// URL, and at most "www.fulltext.parked_links_max" (50) are kept per
// session, so state files stay small.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_RecordHelper;

class www_SgmlLinkHelper : public www_MacroHelper {
 public:
  explicit www_SgmlLinkHelper(www_Session* session);
  // The record helper of the session (record source "_SHOW"), found once.
  www_RecordHelper* Records();

 private:
  www_RecordHelper* records_ = nullptr;
};

// Registry factory: helper 8 of the fixed search order.
www_MacroHelper* NewSgmlLinkHelper(www_Session* session);
