// input_file_test.cc: reading plain and gzip files under a cap on their
// decompressed bytes, and gzip bombs stopped by the record readers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "qdb/engine/TaggedReader.h"
#include "tests/qdb/engine/MarcFixture.h"

namespace qdb {
namespace {

// Writes plain and gzip files into a temporary directory, reads them back and compares the text or
// the exact error. The gzip helper repeats one byte between an optional head and tail, in chunks
// of 1 MiB, so a 64 MiB input is never held in memory whole. Two tests read complete files through
// ReadInputFile; the last hands a stream to a record reader, where the record cap must stop it. A
// failed ASSERT in the helper leaves only the helper, and the calling test goes on.
void WriteGzip(const std::string& path, const std::string& head, std::size_t fill, char byte,
               const std::string& tail = "") {
  gzFile f = gzopen(path.c_str(), "wb1");
  ASSERT_NE(nullptr, f);
  gzwrite(f, head.data(), static_cast<unsigned>(head.size()));
  std::string chunk(1 << 20, byte);
  for (std::size_t left = fill; left > 0;) {
    std::size_t n = std::min(left, chunk.size());
    ASSERT_EQ(static_cast<int>(n), gzwrite(f, chunk.data(), static_cast<unsigned>(n)));
    left -= n;
  }
  gzwrite(f, tail.data(), static_cast<unsigned>(tail.size()));
  ASSERT_EQ(Z_OK, gzclose(f));
}

void WritePlain(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(InputFile, TheCapCountsDecompressedBytes) {
  test::TempDir dir;
  constexpr std::size_t kCap = 100000;
  std::string exact(kCap, 'x');
  // Each format is tried at the cap and one byte above it. The gzip of 100001 equal bytes is far
  // smaller than the cap on disk, so a count of compressed bytes would wrongly let it pass.
  const struct {
    const char* file;
    bool gzip;
    std::size_t size;
    bool ok;
  } kCases[] = {
      {"exact.txt", false, kCap, true},   {"over.txt", false, kCap + 1, false},
      {"exact.txt.gz", true, kCap, true}, {"over.txt.gz", true, kCap + 1, false},
      {"empty.gz", true, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.File(c.file);
    if (c.gzip) {
      WriteGzip(path, "", c.size, 'x');
    } else {
      WritePlain(path, std::string(c.size, 'x'));
    }
    std::string out;
    Status s = ReadInputFile(path, &out, kCap);
    if (c.ok) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(std::string(c.size, 'x'), out);
    } else {
      // The 100000 in the text is kCap written out, so the two must change together. The output
      // must also be empty: a refused file gives no partial text.
      EXPECT_EQ(path + ": the file holds more than 100000 bytes (decompressed)", s.message());
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(InputFile, MissingAndBrokenFilesSayWhy) {
  test::TempDir dir;
  WriteGzip(dir.File("whole.gz"), "", 1 << 20, 'y');
  std::string bytes;
  ASSERT_TRUE(ReadInputFile(dir.File("whole.gz"), &bytes, UINT64_MAX).ok());
  std::ifstream in(dir.File("whole.gz"), std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string compressed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Half of the compressed bytes still start with a valid gzip header, so the file opens and the
  // error comes only while reading.
  WritePlain(dir.File("cut.gz"), compressed.substr(0, compressed.size() / 2));
  std::filesystem::create_directory(dir.File("sub"));
  const struct {
    std::string path;
    StatusCode code;
    std::string message;
  } kCases[] = {
      {dir.File("missing"), StatusCode::kNotFound,
       "cannot open " + dir.File("missing") + ": No such file or directory"},
      {dir.File("sub"), StatusCode::kInvalidArgument,
       "cannot open " + dir.File("sub") + ": not a file"},
      {dir.File("cut.gz"), StatusCode::kIoError,
       dir.File("cut.gz") + ": read error: unexpected end of file"},
  };
  for (const auto& c : kCases) {
    std::string out;
    Status s = ReadInputFile(c.path, &out);
    EXPECT_EQ(c.code, s.code()) << c.path;
    EXPECT_EQ(c.message, s.message());
  }
}

TEST(InputFile, AGzipBombStopsAtTheRecordCapInEveryReader) {
  test::TempDir dir;
  constexpr std::size_t kBomb = std::size_t{64} << 20;
  WriteGzip(dir.File("zeros.gz"), "", kBomb, '\0');
  WriteGzip(dir.File("text.xml.gz"),
            "<collection><record><datafield tag=\"245\"><subfield code=\"a\">", kBomb, 'a',
            "</subfield></datafield></record></collection>");
  const struct {
    const char* file;
    bool marc;
    const char* message;
  } kCases[] = {
      {"zeros.gz", true, "zeros.gz record 1: more than 1048576 bytes of padding before the record"},
      {"zeros.gz", false, "zeros.gz record 1 (line 1): the record is longer than 1048576 bytes"},
      {"text.xml.gz", true,
       "text.xml.gz record 1 (line 1): the record is longer than 1048576 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + (c.marc ? " as MARC" : " as tagged text"));
    std::unique_ptr<InputStream> in;
    ASSERT_TRUE(InputStream::Open(dir.File(c.file), kDefaultStreamedFileBytes, &in).ok());
    const InputStream* stream = in.get();  // owned by the reader below
    // The reader stopped after about a record's worth of the input.
    auto read_little = [&] {
      // The cap in the messages is 1048576 bytes, so the bound is about 2 MiB out of an input of
      // 64 MiB or more.
      EXPECT_LT(stream->offset() + stream->window().size(), 2 * kDefaultRecordBytes);
    };
    Status s;
    bool end = false;
    if (c.marc) {
      MarcReader reader(std::move(in), c.file);
      MarcRecord record;
      s = reader.Next(&record, &end);
      // Called inside the block because the reader owns the stream and destroys it at the closing
      // brace, after which the raw pointer dangles.
      read_little();
    } else {
      TaggedSource source(std::move(in), c.file, "");
      InputRecord record;
      s = source.Next(&record, &end);
      read_little();
    }
    EXPECT_EQ(c.message, s.message());
  }
}

}  // namespace
}  // namespace qdb
