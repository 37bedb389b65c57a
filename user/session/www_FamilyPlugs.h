// www_FamilyPlugs.h: how the session core reaches the macro families that
// it calls back: the server family makes the connection and the local
// accounts (www_Environment's list factories, the session's www_ServerLink),
// the database family the initialiser every opened database goes through.
//
// nimbal_user_lib is a static library: an object that nothing names is
// left out by the linker, so the plugs are installed by these calls, which
// www_UserProcess::Initialize makes before anything is created, rather than
// by objects that register themselves.
#ifndef USER_SESSION_WWW_FAMILYPLUGS_H
#define USER_SESSION_WWW_FAMILYPLUGS_H

// user/server/www_ServerPlugs.cc
void www_InstallServerPlugs();
// user/databases/www_DatabasePlugs.cc
void www_InstallDatabasePlugs();
// user/alerts/www_AlertRun.cc: the loader of alert runs
void www_InstallAlertPlugs();
// user/delivery/www_DeliveryMacros.cc: the document-delivery manager
void www_InstallDeliveryPlugs();

#endif  // USER_SESSION_WWW_FAMILYPLUGS_H
