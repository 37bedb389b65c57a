// Status.h: the result of every engine operation that can fail.
// An ok Status carries nothing; a failed one carries a code and a text meant
// for a person (it names the file, record or query position involved).
// Invariants:
//  (1) ok() exactly when code() == StatusCode::kOk.
//  (2) message() is empty for an ok Status.
#pragma once

#include <string>
#include <utility>

namespace qdb {

enum class StatusCode {
  kOk = 0,
  kInvalidArgument,  // the caller's input (query, definition, record) is wrong
  kNotFound,         // no such database, record, term or document
  kCorrupt,          // a file that should be ours is not in the expected form
  kIoError,          // the operating system or SQLite failed
  kAborted,          // the operation was stopped on purpose (a load limit)
};

class Status {
 public:
  Status() = default;
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status Ok() { return Status(); }
  static Status Invalid(std::string m) {
    return Status(StatusCode::kInvalidArgument, std::move(m));
  }
  static Status NotFound(std::string m) { return Status(StatusCode::kNotFound, std::move(m)); }
  static Status Corrupt(std::string m) { return Status(StatusCode::kCorrupt, std::move(m)); }
  static Status IoError(std::string m) { return Status(StatusCode::kIoError, std::move(m)); }
  static Status Aborted(std::string m) { return Status(StatusCode::kAborted, std::move(m)); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

}  // namespace qdb

#define NM_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::qdb::Status nm_status_ = (expr);       \
    if (!nm_status_.ok()) return nm_status_; \
  } while (0)
