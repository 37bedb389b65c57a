# The index family: field-specific index browsing and guides.
list(APPEND NIMBAL_USER_SOURCES
  index/www_FieldIndexHelper.cc
  index/www_FieldIndexMacros.cc
  index/www_FieldIndexToc.cc
  index/www_GuideHelper.cc
  index/www_IndexTerms.cc
)
