// Z3950Server.h: our databases served over Z39.50 and SRU with YAZ's
// generic front-end server (GFS), over the same Backend as qdbd.
//
// One session per connection: init, search (RPN or CQL), present/fetch,
// scan and SRU explain; result sets are the session's, at most
// kMaxResultSets of them (the oldest name is dropped). Every failure goes
// back as a Bib-1 diagnostic; nothing a client sends stops the server.
// Caps: at most `max_connections` sessions at once (one more is refused at
// init), requests and answers of at most `max_message_kb`, and a session
// silent for `idle_minutes` is closed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qdb/backend/Backend.h"

namespace qdb::z3950 {

constexpr std::size_t kMaxResultSets = 10;

struct ServerOptions {
  std::string listen = "127.0.0.1:2100";  // HOST:PORT
  int max_connections = 256;
  int idle_minutes = 30;
  int max_message_kb = 8192;
  std::string log_file;  // empty: standard error
};

// Runs the server until it is stopped (SIGTERM, SIGINT); the exit status.
// The backend is shared by every session and must outlive the call.
int RunServer(Backend& backend, const ServerOptions& options, const char* program);

}  // namespace qdb::z3950
