# The databases family: the database list and choice, database
# information, and the field tables.
list(APPEND NIMBAL_USER_SOURCES
  databases/www_DatabaseHelper.cc
  databases/www_DatabaseInfo.cc
  databases/www_DatabaseInit.cc
  databases/www_DatabaseMacros.cc
  databases/www_DatabasePlugs.cc
  databases/www_FieldTableHelper.cc
)
