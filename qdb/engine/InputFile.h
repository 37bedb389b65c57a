// InputFile.h: reading input files, plain or gzip-compressed, with caps on
// what they may unpack to.
//
// Every loader reads its files through here, so that a small compressed file
// cannot unpack into unbounded memory or time: a stream gives at most its cap
// of decompressed bytes and then fails, and the record readers (MarcReader,
// TaggedSource) refuse a record longer than their record cap. Record files
// are read record by record through an InputStream, so their memory is
// bounded by the record cap whatever the file's size; files read whole are
// held in memory and get the smaller whole-file cap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qdb/engine/Status.h"

struct gzFile_s;  // zlib's gzFile

namespace qdb {

// The decompressed bytes of one record, counted from the end of the record
// before (so padding, comments and blank lines before it count too).
inline constexpr std::size_t kDefaultRecordBytes = std::size_t{1} << 20;
// The decompressed bytes of a record file read record by record.
inline constexpr std::uint64_t kDefaultStreamedFileBytes = std::uint64_t{16} << 30;
// The decompressed bytes of a file read whole (definitions, field maps,
// guides, tagged thesauri, documents, "@" values of tagged records).
inline constexpr std::uint64_t kDefaultWholeFileBytes = std::uint64_t{256} << 20;

// A file (decompressed when it is gzip, whatever its name) or a buffer, read
// front to back through a window of buffered bytes. One thread at a time.
class InputStream {
 public:
  // Opens `path` for reading at most `max_bytes` decompressed bytes.
  // NotFound when it cannot be opened.
  static Status Open(const std::string& path, std::uint64_t max_bytes,
                     std::unique_ptr<InputStream>* out);
  // A stream over bytes already in memory.
  static std::unique_ptr<InputStream> FromString(std::string data,
                                                 std::uint64_t max_bytes = UINT64_MAX);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Makes at least `n` bytes available in window(), fewer only at the end of
  // the input. Fails when the input holds more than its cap ("the file holds
  // more than N bytes", without the file's name: callers say which record it
  // was) or cannot be read; window() then keeps what it had.
  Status Fill(std::size_t n);
  // The buffered bytes not yet consumed; valid until the next Fill or Consume.
  std::string_view window() const { return std::string_view(buf_).substr(start_); }
  // REQUIRES: n <= window().size().
  void Consume(std::size_t n) { start_ += n; }
  // True when window() is empty and the input has no more bytes.
  bool AtEnd() const { return eof_ && start_ == buf_.size(); }
  // True when window() holds all the rest of the input.
  bool AllBuffered() const { return eof_; }
  // The decompressed offset of window().data() in the input.
  std::uint64_t offset() const { return delivered_ - (buf_.size() - start_); }
  // The bytes of the file read so far and its size (compressed bytes for a
  // gzip file), for progress estimates.
  std::uint64_t raw_offset() const;
  std::uint64_t raw_size() const { return raw_size_; }

  // The rest of the input, consumed.
  Status ReadAll(std::string* out);

 private:
  InputStream() = default;

  gzFile_s* gz_ = nullptr;  // null for a buffer
  std::string buf_;
  std::size_t start_ = 0;
  std::uint64_t delivered_ = 0;  // decompressed bytes put into buf_ so far
  std::uint64_t max_bytes_ = UINT64_MAX;
  std::uint64_t raw_size_ = 0;
  bool eof_ = false;
  bool over_ = false;  // the input went on past max_bytes_
  std::string error_;  // a read error, reported by every later Fill
};

// Reads a whole file of at most `max_bytes` decompressed bytes; gzip files
// are decompressed. Errors name `path`.
Status ReadInputFile(const std::string& path, std::string* out,
                     std::uint64_t max_bytes = kDefaultWholeFileBytes);

}  // namespace qdb
