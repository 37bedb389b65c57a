// Socket.h: blocking TCP helpers with deadlines, for both ends of qdbd.
// Every wait is bounded: a peer that goes silent makes the call fail with
// kTimedOut instead of hanging the caller.
#pragma once

#include <string>

#include "qdb/protocol/Frame.h"

namespace qdb::wire {

enum class IoResult { kOk, kTimedOut, kClosed, kError, kBadFrame };

// A connected TCP socket to "host:port" (an IPv4 address or a name), or -1
// with *error set. Waits at most timeout_ms for the connection.
int ConnectTo(const std::string& address, int timeout_ms, std::string* error);
// A listening socket on host (empty: 127.0.0.1) and port (0: any); the port
// chosen is stored in *bound_port.
int ListenOn(const std::string& host, int port, int* bound_port, std::string* error);

// Sends one framed envelope within timeout_ms.
IoResult SendEnvelope(int fd, const Envelope& message, int timeout_ms);
// Receives the next envelope within timeout_ms, reading through `decoder`.
IoResult ReceiveEnvelope(int fd, FrameDecoder& decoder, Envelope* out, int timeout_ms);

const char* IoResultText(IoResult r);

}  // namespace qdb::wire
