# The search family: searches, the numbered history, thesaurus terms, the
# permuted index and saved histories.
list(APPEND NIMBAL_USER_SOURCES
  search/www_HistoryBuild.cc
  search/www_HistoryFile.cc
  search/www_HistoryLists.cc
  search/www_PermutedIndex.cc
  search/www_SavedHistories.cc
  search/www_SearchHelper.cc
  search/www_SearchRun.cc
  search/www_SearchText.cc
  search/www_Suggest.cc
  search/www_TermText.cc
  search/www_Thesaurus.cc
)
