# The server connection and account family: logins, the account, server,
# memory and usage macros, logout, and the macros that C code answers.
list(APPEND NIMBAL_USER_SOURCES
  server/www_AccountHelper.cc
  server/www_AccountLogout.cc
  server/www_CMacroHelper.cc
  server/www_LoginHelper.cc
)
