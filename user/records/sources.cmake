# The records family: record display, record text, paging and sorting.
list(APPEND NIMBAL_USER_SOURCES
  records/www_CodePage.cc
  records/www_RecordHelper.cc
  records/www_RecordLayout.cc
  records/www_RecordMacros.cc
  records/www_TermLinks.cc
  records/www_TextConverter.cc
)
