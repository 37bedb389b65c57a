// Media types by extension and the document server's view of paths.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "daemon/DocumentCache.h"
#include "daemon/DocumentServer.h"

namespace nimbald {
namespace {

// Tests the document side of the daemon: which media type a file name gets, which documents the
// server finds at start-up, how the cache sorts names, and which paths are refused. The fixture
// gives a test its own temporary directory and makes it the working directory, because
// DocumentServer::Load finds "nimbald.cfg" there and relative names in it start from there. Files
// must be written before Load is called. The cache and path tests need no files and run without
// the fixture.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nimbald-unit-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
    ASSERT_EQ(0, ::chdir(dir_.c_str()));
  }
  void TearDown() override {
    // Step out first, or the process would be left in a working directory that no longer exists.
    ASSERT_EQ(0, ::chdir("/"));
    // rmdir removes only empty directories, so a test that writes another file has to add its name
    // here.
    for (const char* f : {"nimbald.cfg", "types.cfg", "htdocs/a.htm", "htdocs/Z.TXT"}) {
      ::unlink((dir_ + "/" + f).c_str());
    }
    ::rmdir((dir_ + "/htdocs").c_str());
    ::rmdir(dir_.c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // server loads it.
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string dir_;
};

TEST_F(InTempDirectory, MediaTypesComeFromTheConfiguredFile) {
  Write("nimbald.cfg", "www.media_types=types.cfg\nwww.htdocs_directory=htdocs\n");
  Write("types.cfg", "htm=text/html\r\nTXT = text/plain\ngif=\n# comment\n");
  ASSERT_EQ(0, ::mkdir((dir_ + "/htdocs").c_str(), 0700));
  Write("htdocs/a.htm", "<a>");
  Write("htdocs/Z.TXT", "z");
  DocumentServer server;
  server.Load();
  // The text after the last dot decides, in any letter case. An extension with an empty entry,
  // such as "gif=", gives the same empty type as one that is not listed.
  const struct {
    const char* name;
    const char* type;
  } kCases[] = {
      {"index.htm", "text/html"},
      {"INDEX.HTM", "text/html"},
      {"notes.txt", "text/plain"},
      {"a.b.htm", "text/html"},
      {"README", ""},
      {"picture.gif", ""},
      {"trailing.", ""},
      {"archive.tar.gz", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.type, server.MediaType(c.name)) << c.name;
  EXPECT_EQ(2u, server.CachedCount()) << "the start-up walk cached both documents";

  Write("nimbald.cfg", "www.media_types=types.cfg\nwww.htdocs_directory=" + dir_ + "/htdocs/\n");
  DocumentServer absolute;
  absolute.Load();
  EXPECT_EQ(2u, absolute.CachedCount()) << "an absolute root is walked the same way";
  EXPECT_TRUE(absolute.GetFile("a.htm").has_value());
  // Without its leading slash the path has the form of a relative one, but it is looked up below
  // htdocs, while "nimbald.cfg" lies beside that directory.
  EXPECT_FALSE(absolute.GetFile(dir_.substr(1) + "/nimbald.cfg").has_value());
}

TEST(DocumentCache, BucketsFollowTheFirstByte) {
  const struct {
    const char* name;
    std::size_t bucket;
  } kCases[] = {{"apple", 0}, {"Apple", 0}, {"zeta", 25}, {"7up", 7},       {"Hello", 7},
                {"0", 0},     {"_x", 37},   {"", 37},     {"\xe9t\xe9", 37}};
  // Letters map to 0 to 25 in either case, digits to their own value, and the other first bytes
  // tried here, like the empty name, to 37.
  for (const auto& c : kCases) EXPECT_EQ(c.bucket, DocumentCache::Bucket(c.name)) << c.name;
  DocumentCache cache;
  cache.Add("7up.htm", "first");
  cache.Add("7up.htm", "second");
  // "H" and "7" both fall into bucket 7, so this name shares a bucket with "7up.htm" and Find has
  // to compare whole names. That comparison minds letter case although the bucket does not:
  // "hup.htm" is not found.
  cache.Add("Hup.htm", "other");
  ASSERT_NE(nullptr, cache.Find("7up.htm"));
  EXPECT_EQ("first", *cache.Find("7up.htm"));
  EXPECT_EQ("other", *cache.Find("Hup.htm"));
  EXPECT_EQ(nullptr, cache.Find("hup.htm"));
}

TEST(DocumentServer, SafePathsStayBelowTheRoot) {
  const struct {
    const char* path;
    bool safe;
  } kCases[] = {
      {"index.htm", true}, {"a/b/c.htm", true},  {"", false},         {"/etc/x.htm", false},
      {"../x.htm", false}, {"a/../../x", false}, {"a\\b.htm", false}, {"a..b.htm", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.safe, DocumentServer::IsSafeRelativePath(c.path)) << c.path;
  // The length is given because a view made from the bare literal would stop at the zero byte and
  // hold only "a", which would not test the rule.
  EXPECT_FALSE(DocumentServer::IsSafeRelativePath(std::string_view("a\0b.htm", 7)));
}

}  // namespace
}  // namespace nimbald
