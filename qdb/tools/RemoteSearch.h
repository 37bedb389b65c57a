// RemoteSearch.h: "nimbal-db search --server ADDRESS --user NAME DBID QUERY":
// the same search and record display as on a local file, over qdbd.
#pragma once

#include <cstdint>
#include <string>

namespace qdb::tools {

struct RemoteSearchRequest {
  std::string server;  // HOST:PORT
  std::string user;
  std::string password_file;  // empty: the first line of standard input
  std::string database;       // the database identifier on the server
  std::string query;
  std::string fields;       // field list, empty: the default
  std::uint64_t first = 5;  // records shown
};

// Prints like the local search; the exit status of the command.
int RemoteSearch(const RemoteSearchRequest& request);

}  // namespace qdb::tools
