# The server connection and account family: logins, the account, server,
# memory and usage macros, logout, and the macros that C code answers.
list(APPEND NIMBAL_USER_SOURCES
  server/www_AccountHelper.cc
  server/www_AccountLogout.cc
  server/www_CMacroHelper.cc
  server/www_LocalAccounts.cc
  server/www_LoginHelper.cc
  server/www_LoginTarget.cc
  server/www_QDBConnection.cc
  server/www_ServerRequests.cc
  server/www_ServerPlugs.cc
)
