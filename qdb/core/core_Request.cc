// core_Request.cc: request blocks, reply records and the bound server.
#include "coreapi/core_Request.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "coreapi/core_Error.h"

namespace {

// Sends a request block to the bound server and unpacks the reply into a fixed-size record. The
// caller first lays the record out with AddReplyField; core_RequestCall then clears it, sends the
// block and stores each returned value by its tag, for GetNumber and GetText to read back. A
// missing server or a failed send also sets the current error level. The server, the log file name
// and the login count are shared by the whole process.
constexpr long kErrNoServer = 0x1201;
constexpr long kErrRequestFailed = 0x1202;

void* gEventHandler = nullptr;
core_RequestServer* gServer = nullptr;
std::string gLogFile;
unsigned long gLoginCompletions = 0;

void Log(unsigned messageNumber, unsigned kind, long result) {
  // Logging is best effort: with no file name, or a file that cannot be opened, the line is
  // dropped and the request goes on.
  if (gLogFile.empty()) return;
  FILE* f = std::fopen(gLogFile.c_str(), "a");
  if (!f) return;
  std::time_t now = std::time(nullptr);
  char when[32];
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(f, "%s request %u kind %u: %s\n", when, messageNumber, kind,
               result == 0 ? "answered" : "failed");
  std::fclose(f);
}

}  // namespace

core_RequestBlock::core_RequestBlock(unsigned kind, unsigned recordSize)
    : kind_(kind), record_(recordSize, 0) {}

void core_RequestBlock::AddField(const char* tag, const char* name, unsigned type,
                                 const std::string& value) {
  fields_.push_back({tag ? tag : "", name ? name : "", type, value});
}

bool core_RequestBlock::AddReplyField(const char* tag, unsigned size, unsigned type) {
  // Subtracting keeps a huge size from wrapping a sum past the check. With 6 of 8 bytes used, a
  // size of 2 fits and 4 is refused.
  if (!tag || size == 0 || size > record_.size() - used_) return false;
  layout_.push_back({tag, size, type, used_});
  used_ += size;
  return true;
}

void core_RequestBlock::ClearRecord() { std::fill(record_.begin(), record_.end(), 0); }

const core_ReplyField* core_RequestBlock::Find(const char* tag) const {
  // Tags match without regard to case; if two fields share a tag, the first one laid out is found.
  for (const core_ReplyField& f : layout_)
    if (strcasecmp(f.tag.c_str(), tag) == 0) return &f;
  return nullptr;
}

void core_RequestBlock::StoreReply(const std::string& tag, const std::string& value) {
  const core_ReplyField* f = Find(tag.c_str());
  if (!f) return;
  unsigned char* at = record_.data() + f->offset;
  std::fill(at, at + f->size, 0);
  if (f->type == 2) {
    // Type 2 is a number, stored low byte first whatever the host's order: "258" in 4 bytes
    // becomes 2, 1, 0, 0. Text that starts with no number gives 0.
    std::uint32_t n = static_cast<std::uint32_t>(std::strtoull(value.c_str(), nullptr, 10));
    for (unsigned i = 0; i < f->size && i < 4; ++i)
      at[i] = static_cast<unsigned char>(n >> (8 * i));
    return;
  }
  // Text keeps one NUL at the end of its room.
  std::size_t n = value.size() < f->size ? value.size() : f->size - 1;
  // A 10-character value in a field of 4 keeps its first 3; the zero fill above supplies the NUL.
  std::copy(value.begin(), value.begin() + static_cast<long>(n), at);
}

std::uint32_t core_RequestBlock::GetNumber(const char* tag) const {
  const core_ReplyField* f = Find(tag);
  // An unknown tag or a field of another type reads as 0, the same as a stored zero.
  if (!f || f->type != 2) return 0;
  std::uint32_t n = 0;
  for (unsigned i = 0; i < f->size && i < 4; ++i)
    n |= std::uint32_t{record_[f->offset + i]} << (8 * i);
  return n;
}

std::string core_RequestBlock::GetText(const char* tag) const {
  const core_ReplyField* f = Find(tag);
  if (!f || f->type == 2) return "";
  const char* at = reinterpret_cast<const char*>(record_.data() + f->offset);
  std::size_t n = 0;
  while (n < f->size && at[n] != 0) ++n;
  return std::string(at, n);
}

void core_RequestBindEventHandler(void* handler) { gEventHandler = handler; }

void core_RequestBindServer(core_RequestServer* server, const char* logFile) {
  gServer = server;
  gLogFile = logFile ? logFile : "";
}

void core_RequestUnbindServer(core_RequestServer* server) {
  // Only the server still bound is removed, so a late call for an earlier one leaves its successor
  // in place.
  if (gServer == server) {
    gServer = nullptr;
    gLogFile.clear();
  }
}

long core_RequestCall(core_RequestBlock* block, unsigned messageNumber) {
  if (!block) return kErrRequestFailed;
  // Cleared before anything can fail, so a failed call never leaves the previous reply to be read
  // as its own.
  block->ClearRecord();
  if (!gServer) {
    core_ErrorSet(kErrNoServer, "No server is bound for requests");
    Log(messageNumber, block->Kind(), kErrNoServer);
    return kErrNoServer;
  }
  std::vector<std::pair<std::string, std::string>> reply;
  std::string error;
  long rc = gServer->SendRawRequest(messageNumber, *block, &reply, &error);
  if (rc == 0) {
    for (const auto& [tag, value] : reply) block->StoreReply(tag, value);
  } else {
    core_ErrorSet(kErrRequestFailed, error.empty() ? "The request failed" : error.c_str());
  }
  Log(messageNumber, block->Kind(), rc);
  // The server's own failure code is not passed on; its error text is kept in the error level.
  return rc == 0 ? 0 : kErrRequestFailed;
}

void core_RequestLoginComplete(int) { ++gLoginCompletions; }
unsigned long core_RequestLoginCompleteCount() { return gLoginCompletions; }
