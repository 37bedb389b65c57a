// InputFile.cc: reading input files whole, plain or gzip-compressed.
#include "qdb/engine/InputFile.h"

#include <zlib.h>

namespace qdb {

Status ReadInputFile(const std::string& path, std::string* out) {
  out->clear();
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return Status::NotFound("cannot open " + path);
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
  int err = 0;
  const char* why = gzerror(f, &err);
  gzclose(f);
  if (n < 0 || (err != Z_OK && err != Z_STREAM_END))
    return Status::IoError("cannot read " + path + ": " + why);
  return Status::Ok();
}

}  // namespace qdb
