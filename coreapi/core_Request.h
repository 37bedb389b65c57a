// core_Request.h: the raw request layer of the core library.
//
// A raw request names a message number and a request kind, carries tagged
// request fields, and is answered with one fixed-size reply record laid out
// by the caller: each reply field has a tag, a byte size and a type code.
// Type code 2 is an unsigned number (4 bytes, little-endian, in the record);
// every other type is text, NUL-padded to its size and cut to fit. The
// record is zeroed before every request, so a failed request leaves zeros.
//
// The layer sends through the server bound last (core_RequestBindServer):
// an object that implements core_RequestServer, normally the server
// connection (core_QDBConnection::GetServerAccessHandle()). With no server
// bound a request fails.
//
//   core_RequestBlock b(21, 424);
//   b.AddField("PO", "POSITION", 24, "F");
//   b.AddField("DI", "DBID", 36, id);
//   b.AddField("MR", "MAXRECS", 2, "1");
//   b.AddReplyField("DI", 16, 36);
//   b.AddReplyField("DR", 4, 2);
//   b.AddReplyField("DA", 4, 2);
//   if (core_RequestCall(&b, 10007) == 0) perRecord = b.GetNumber("DR");
#ifndef COREAPI_CORE_REQUEST_H
#define COREAPI_CORE_REQUEST_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct core_RequestField {
  std::string tag;   // two letters, "PO"
  std::string name;  // the long name, "POSITION"
  unsigned type = 0;
  std::string value;
};

struct core_ReplyField {
  std::string tag;
  unsigned size = 0;
  unsigned type = 0;
  unsigned offset = 0;  // in the record; set by AddReplyField
};

class core_RequestBlock {
 public:
  core_RequestBlock(unsigned kind, unsigned recordSize);

  void AddField(const char* tag, const char* name, unsigned type, const std::string& value);
  // Fields are placed one after the other; one that does not fit in the
  // record any more is not added (false).
  bool AddReplyField(const char* tag, unsigned size, unsigned type);

  unsigned Kind() const { return kind_; }
  const std::vector<core_RequestField>& Fields() const { return fields_; }
  const std::vector<core_ReplyField>& ReplyLayout() const { return layout_; }

  // The reply record.
  const std::vector<unsigned char>& Record() const { return record_; }
  void ClearRecord();
  // Puts an answered value into the record by tag (case-blind); numbers are
  // given as decimal text. Unknown tags are ignored.
  void StoreReply(const std::string& tag, const std::string& value);
  // 0 / "" for a tag not in the layout.
  std::uint32_t GetNumber(const char* tag) const;
  std::string GetText(const char* tag) const;

 private:
  const core_ReplyField* Find(const char* tag) const;
  unsigned kind_;
  std::vector<core_RequestField> fields_;
  std::vector<core_ReplyField> layout_;
  std::vector<unsigned char> record_;
  unsigned used_ = 0;
};

// What the layer sends through. Send answers with the reply fields by tag,
// or returns a nonzero error with a text.
class core_RequestServer {
 public:
  virtual ~core_RequestServer() = default;
  virtual long SendRawRequest(unsigned messageNumber, const core_RequestBlock& block,
                              std::vector<std::pair<std::string, std::string>>* reply,
                              std::string* error) = 0;
};

// Remembers the handler of the server's events (opaque to the layer).
void core_RequestBindEventHandler(void* handler);
// Remembers the server and the message log file (a path; null: no log).
// The log gets one line per request: the time, message number, kind and
// outcome; never field values.
void core_RequestBindServer(core_RequestServer* server, const char* logFile);
// Forgets the server when it is the one bound (a server going away).
void core_RequestUnbindServer(core_RequestServer* server);
// Sends a request and fills the block's reply record. 0 on success;
// otherwise a nonzero code, with the core error status set to the reason.
long core_RequestCall(core_RequestBlock* block, unsigned messageNumber);
// Tells the layer that a login has completed (the argument is passed on to
// nothing; kept for the callers' sake). Counts the calls.
void core_RequestLoginComplete(int code);
unsigned long core_RequestLoginCompleteCount();

#endif
