# The server backend of the database-client classes and the connection
# (included by qdb/wrap/CMakeLists.txt).
target_sources(nm_wrap PRIVATE
  remote/RemoteBackend.cc
  remote/core_QDBConnection.cc)
target_link_libraries(nm_wrap PUBLIC qdb_protocol PRIVATE PkgConfig::SODIUM)
