# The database-client classes over the database engine (included by
# qdb/wrap/CMakeLists.txt).
target_sources(nm_wrap PRIVATE
  db/core_DBListInfo.cc
  db/core_DBList.cc
  db/core_LocalDBList.cc
  db/core_TargetDBList.cc
  db/ModuleLoader.cc
  db/core_Export.cc
  db/core_AccountsDBList.cc
  db/core_GroupDBList.cc
  db/core_Database.cc
  db/core_DatabaseSanctuary.cc
  db/core_FieldTable.cc
  db/FieldLists.cc
  db/core_Record.cc
  db/core_RecordArray.cc
  db/core_Search.cc
  db/core_SearchHistory.cc
  db/core_QXUrl.cc
  db/core_Hotlink.cc
  db/core_Dictionary.cc
  db/core_Thesaurus.cc
  db/core_Guides.cc
  db/core_SDI.cc
  db/core_RecordSorter.cc
  db/core_FindParser.cc
  db/core_VocabularyMapper.cc)
target_link_libraries(nm_wrap PRIVATE qdb_backend qdb_engine qdb_accounts ${CMAKE_DL_LIBS})
