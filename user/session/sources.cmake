# The session process core: start-up, request cycle, state files, forms and
# login gate, error and statistics logs, mail, external programs.
list(APPEND NIMBAL_USER_SOURCES
  session/ProgramRunner.cc
  session/www_AnswerHead.cc
  session/www_Environment.cc
  session/www_ErrorLog.cc
  session/www_MailCommand.cc
  session/www_Progress.cc
  session/www_Session.cc
  session/www_SessionForms.cc
  session/www_SessionMail.cc
  session/www_SessionState.cc
  session/www_Spawn.cc
  session/www_StateCipher.cc
  session/www_StateSweep.cc
  session/www_UserProcess.cc)
set(NIMBAL_USER_MAIN session/main.cc)
# libsodium seals the password kept in the state files.
list(APPEND NIMBAL_USER_LIBS PkgConfig::SODIUM)
