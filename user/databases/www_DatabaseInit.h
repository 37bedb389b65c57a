// www_DatabaseInit.h: what is done once to every database the session
// opens: its field groups, the content types of its fields, its URL field,
// its update flag, the character transformation for search texts and its
// default field lists. The information of a database lasts for the process,
// so a database is initialised once ("nimbal.initialized").
#pragma once

class core_Database;
class www_Session;

// A single database (never a selection: call it on each member). The
// session (may be null) gives the site's content types and the reader's
// default field list.
void InitializeDatabase(core_Database* db, www_Session* session);
// The form the client library calls for every database it opens.
void InitializeOpenedDatabase(core_Database* db);

// The character map for search texts: the upper half of the browser's
// Windows Latin-1 onto code page 437.
extern const char kBrowserToPc437Map[];
