// InputFile.cc: input streams over files (through zlib, which reads plain
// files unchanged) and buffers, and whole-file reads built on them.
#include "qdb/engine/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Io.h"

namespace qdb {
namespace {

// Reads plain or gzip input through a sliding buffer that never delivers more than a set number of
// decompressed bytes. Open and FromString set up a stream over a file or a string; Fill then tops
// up the buffer, and callers look at the window and consume from it. ReadAll repeats that cycle to
// the end, and ReadInputFile wraps it for a whole file. Read errors and an exceeded cap are
// remembered in the stream, so they surface once the buffered bytes no longer suffice.
constexpr std::size_t kChunk = 64 * 1024;
// gzread counts in unsigned int and returns int.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

// zlib's message less the "<fd:N>: " it puts before it for gzdopen.
std::string ZlibMessage(const char* why) {
  std::string m = why && *why ? why : "unknown";
  std::size_t colon = m.find(">: ");
  // For "<fd:5>: unexpected end of file" the mark is at 5, so 8 characters go.
  if (m.compare(0, 4, "<fd:") == 0 && colon != std::string::npos) m.erase(0, colon + 3);
  return m;
}

}  // namespace

Status InputStream::Open(const std::string& path, std::uint64_t max_bytes,
                         std::unique_ptr<InputStream>* out) {
  out->reset();
  platform::UniqueFd fd = platform::OpenFile(path.c_str(), O_RDONLY);
  if (!fd) return Status::NotFound("cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  // Opening a directory read-only can succeed, so it has to be refused here.
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return Status::Invalid("cannot open " + path + ": not a file");
  }
  gzFile gz = gzdopen(fd.get(), "rb");
  if (!gz) return Status::IoError("cannot open " + path + ": out of memory");
  fd.release();  // zlib closes it with the stream
  // zlib accepts a new buffer size only before the first read.
  gzbuffer(gz, 128 * 1024);
  std::unique_ptr<InputStream> s(new InputStream);
  s->gz_ = gz;
  s->max_bytes_ = max_bytes;
  s->raw_size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  *out = std::move(s);
  return Status::Ok();
}

std::unique_ptr<InputStream> InputStream::FromString(std::string data, std::uint64_t max_bytes) {
  std::unique_ptr<InputStream> s(new InputStream);
  s->max_bytes_ = max_bytes;
  s->raw_size_ = data.size();
  s->buf_ = std::move(data);
  s->eof_ = true;
  if (s->buf_.size() > max_bytes) {
    s->buf_.resize(static_cast<std::size_t>(max_bytes));
    s->over_ = true;
    // With 10 bytes and a cap of 4, Fill(4) succeeds and Fill(5) reports the excess; leaving eof_
    // set would make the cut look like a normal end.
    s->eof_ = false;
  }
  s->delivered_ = s->buf_.size();
  return s;
}

InputStream::~InputStream() {
  if (gz_) gzclose(gz_);
}

std::uint64_t InputStream::raw_offset() const {
  if (!gz_) return offset();
  z_off_t at = gzoffset(gz_);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

Status InputStream::Fill(std::size_t n) {
  while (buf_.size() - start_ < n) {
    if (!error_.empty()) return Status::IoError(error_);
    if (over_) {
      return Status::Invalid("the file holds more than " + std::to_string(max_bytes_) +
                             " bytes (decompressed)");
    }
    if (eof_ || !gz_) return Status::Ok();
    if (start_ > 0) {
      // Dropping consumed bytes keeps the buffer small and leaves offset() unchanged. It also
      // makes buf_.size() less than n, so the subtraction below cannot wrap.
      buf_.erase(0, start_);
      start_ = 0;
    }
    std::size_t want = std::min(std::max(kChunk, n - buf_.size()), kMaxRead);
    std::size_t old = buf_.size();
    buf_.resize(old + want);
    int got = gzread(gz_, buf_.data() + old, static_cast<unsigned>(want));
    int code = Z_OK;
    const char* why = gzerror(gz_, &code);
    // A cut gzip stream ends like a whole one, but leaves an error behind.
    if (got < 0 || (got == 0 && code != Z_OK)) {
      error_ = "read error: " + ZlibMessage(why);
      buf_.resize(old);
      // The loop condition still holds, so the next pass returns the stored error.
      continue;
    }
    // delivered_ never exceeds max_bytes_, so this cannot wrap.
    std::uint64_t room = max_bytes_ - delivered_;
    if (static_cast<std::uint64_t>(got) > room) {
      // One byte past the cap proves the input is longer; keep what fits.
      got = static_cast<int>(room);
      over_ = true;
    }
    buf_.resize(old + static_cast<std::size_t>(got));
    delivered_ += static_cast<std::uint64_t>(got);
    // Only an empty read marks the end, not a short one. When the cap cut `got` to 0 there was
    // more input, hence the test of over_.
    if (got == 0 && !over_) eof_ = true;
  }
  return Status::Ok();
}

Status InputStream::ReadAll(std::string* out) {
  out->clear();
  while (true) {
    NM_RETURN_IF_ERROR(Fill(kChunk));
    std::string_view w = window();
    if (w.empty()) return Status::Ok();
    out->append(w);
    Consume(w.size());
  }
}

Status ReadInputFile(const std::string& path, std::string* out, std::uint64_t max_bytes) {
  out->clear();
  std::unique_ptr<InputStream> in;
  NM_RETURN_IF_ERROR(InputStream::Open(path, max_bytes, &in));
  Status s = in->ReadAll(out);
  // Open's errors already carry the path, while those from ReadAll do not; a partly read result is
  // discarded.
  if (!s.ok()) {
    out->clear();
    return Status(s.code(), path + ": " + s.message());
  }
  return Status::Ok();
}

}  // namespace qdb
