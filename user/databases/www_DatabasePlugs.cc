// www_DatabasePlugs.cc: the database family's plug into the session core.
#include "user/databases/www_DatabaseInit.h"
#include "user/session/www_Environment.h"
#include "user/session/www_FamilyPlugs.h"

void www_InstallDatabasePlugs() {
  www_Environment::SetDatabaseInitializer(InitializeOpenedDatabase);
}
