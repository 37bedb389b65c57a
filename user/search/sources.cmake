# The search family: searches, the numbered history, thesaurus terms, the
# permuted index and saved histories.
list(APPEND NIMBAL_USER_SOURCES
  search/www_SearchHelper.cc
)
