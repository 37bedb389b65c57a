# The records family: record display, record text, paging and sorting.
list(APPEND NIMBAL_USER_SOURCES
  records/www_RecordHelper.cc
)
