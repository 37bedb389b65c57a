// Tests of the file and directory helpers, in a private temporary directory.
#include "weblib/FileHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test runs on a fresh fixture object, so each has a directory of its own: SetUp makes it,
// root_ holds its name, and TearDown removes the whole tree. Tests name files relative to root_
// and pass them through Path, P or Write. They then call the helpers and check both the returned
// code and what is on disk afterwards, since a right code alone would not show that a file was
// left alone.
class WeblibFileHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and root_
    // can be set only after the call.
    char pattern[] = "/tmp/weblib-files-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
  }
  void TearDown() override {
    // With an error_code argument remove_all reports a failure instead of throwing, so a leftover
    // file cannot turn a passed test into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  // The helpers take C texts; keep each path alive in a small ring.
  const char* P(const std::string& rel) {
    // The index moves before the store: the first call fills slot 1 and the eighth slot 0. A
    // returned pointer therefore holds until the eighth call after it, which is enough for two
    // paths in one call or three in a table.
    ring_[next_ = (next_ + 1) % 8] = Path(rel);
    return ring_[next_].c_str();
  }
  std::string ring_[8];
  int next_ = 0;
  void Write(const std::string& rel, const std::string& text) {
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the next helper looks. Binary mode keeps "\r\n" as given, and an empty text still
    // creates the file.
    std::ofstream(Path(rel), std::ios::binary) << text;
  }
  std::string root_;
};

struct Recorder : FileVisitor {
  std::vector<std::string> visits;  // "directory|name|path"
  // Joins the three texts into a string of its own, so a record stays good whatever the walker
  // does with its buffers after the call.
  void handle(const char* path) override {
    visits.push_back(std::string(Directory()) + "|" + static_cast<const char*>(FileName()) + "|" +
                     path);
  }
};

TEST_F(WeblibFileHelpers, FileInfoTellsFilesFromDirectories) {
  Write("f", "x");
  ASSERT_EQ(FileOk, MakeDirectory(P("d")));
  // The P() pointers sit in three different ring slots, and the loop makes no further P() call
  // that could overwrite them.
  const struct {
    const char* path;
    bool exists, file, dir;
  } kCases[] = {
      {P("f"), true, true, false},
      {P("d"), true, false, true},
      {P("missing"), false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : kCases) {
    FileInfo info(c.path);
    EXPECT_EQ(c.exists, info.Exists()) << c.path;
    EXPECT_EQ(c.file, info.IsFile()) << c.path;
    EXPECT_EQ(c.dir, info.IsDirectory()) << c.path;
  }
  // The object is built before the file exists. Refresh has to make this same object see what
  // Write created in between.
  FileInfo later(P("later"));
  EXPECT_FALSE(later.Exists());
  Write("later", "");
  later.Refresh();
  EXPECT_TRUE(later.IsFile());
}

TEST_F(WeblibFileHelpers, RemoveAndMakeReportCodes) {
  ASSERT_EQ(FileOk, MakeDirectory(P("a")));
  struct stat st;
  ASSERT_EQ(0, ::stat(P("a"), &st));
  // st_mode also carries the file type, so the mask keeps just the permission bits. 0700 means
  // that nobody but the owner can enter.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(FileFailed, MakeDirectory(P("a")));        // exists already
  EXPECT_EQ(FileFailed, MakeDirectory(P("no/such")));  // one level only
  // There is an overload for prString as well, so the cast settles that the C text form gets the
  // null.
  EXPECT_EQ(FileNoPath, MakeDirectory(static_cast<const char*>(nullptr)));
  // The file inside makes the first removal fail. Once it is gone the directory can go too, and a
  // further attempt finds nothing to remove.
  Write("a/x", "1");
  EXPECT_EQ(FileFailed, RemovePath(P("a")));  // not empty
  EXPECT_EQ(FileOk, RemovePath(P("a/x")));
  EXPECT_EQ(FileOk, RemovePath(prString(P("a"))));
  EXPECT_EQ(FileFailed, RemovePath(P("a")));
  EXPECT_EQ(FileNoPath, RemovePath(static_cast<const char*>(nullptr)));
}

TEST_F(WeblibFileHelpers, WalkVisitsRegularFilesSortedByName) {
  ASSERT_EQ(FileOk, MakeDirectory(P("a")));
  ASSERT_EQ(FileOk, MakeDirectory(P("a/b")));
  Write("a/x", "");
  Write("a/B2", "");
  Write("a/b/y", "");
  Write("a/c", "");
  // One link leads to a directory and one to a file. The walks must list link-to-x like a file but
  // never go through loop, or "y" would turn up a second time in the deep walk.
  ASSERT_EQ(0, ::symlink(P("a/b"), P("a/loop")));
  ASSERT_EQ(0, ::symlink(P("a/x"), P("a/link-to-x")));

  Recorder flat;
  EXPECT_EQ(FileOk, DirectoryWalker(P("a")).Walk(flat, false));
  EXPECT_EQ((std::vector<std::string>{
                Path("a") + "|B2|" + Path("a/B2"), Path("a") + "|c|" + Path("a/c"),
                Path("a") + "|link-to-x|" + Path("a/link-to-x"), Path("a") + "|x|" + Path("a/x")}),
            flat.visits);

  // Started at "a" as a relative path, the directories read "a" and "a/b".
  ASSERT_EQ(0, ::chdir(root_.c_str()));
  Recorder deep;
  EXPECT_EQ(FileOk, DirectoryWalker("a").Walk(deep, true));
  // The files of the subdirectory come before those of "a" itself, while each directory's own
  // files are sorted by name.
  EXPECT_EQ((std::vector<std::string>{"a/b|y|a/b/y", "a|B2|a/B2", "a|c|a/c",
                                      "a|link-to-x|a/link-to-x", "a|x|a/x"}),
            deep.visits);
  // The working directory belongs to the whole process. Without this step later tests would run
  // inside a directory that TearDown has removed.
  ASSERT_EQ(0, ::chdir("/"));
}

TEST_F(WeblibFileHelpers, WalkOfAFileOrEmptyDirectory) {
  Write("f", "");
  Recorder r;
  // One recorder serves all three walks, so the last check shows that neither the refused walks
  // nor the empty directory called handle.
  EXPECT_EQ(FileNotDirectory, DirectoryWalker(P("f")).Walk(r, true));
  EXPECT_EQ(FileNotDirectory, DirectoryWalker(P("missing")).Walk(r, true));
  ASSERT_EQ(FileOk, MakeDirectory(P("empty")));
  EXPECT_EQ(FileOk, DirectoryWalker(P("empty")).Walk(r, true));
  EXPECT_TRUE(r.visits.empty());
}

TEST_F(WeblibFileHelpers, MovePathRenamesButNeverReplaces) {
  Write("from", "data");
  Write("taken", "keep");
  // A plain POSIX rename would silently replace "taken", which is why its content is checked
  // besides the code.
  EXPECT_EQ(FileFailed, MovePath(P("from"), P("taken")));
  std::ifstream kept(P("taken"));
  std::string text;
  kept >> text;
  EXPECT_EQ("keep", text);
  EXPECT_EQ(FileOk, MovePath(prString(P("from")), prString(P("to"))));
  EXPECT_FALSE(FileInfo(P("from")).Exists());
  EXPECT_TRUE(FileInfo(P("to")).IsFile());
  EXPECT_EQ(FileFailed, MovePath(P("from"), P("again")));
  EXPECT_EQ(FileFailed, MovePath(static_cast<const char*>(nullptr), P("x")));
}

TEST_F(WeblibFileHelpers, MovePathCopiesAcrossFileSystems) {
  // /dev/shm is a tmpfs on Linux, unlike /tmp on most machines; when both are
  // the same file system the move is a plain rename, which also passes.
  char pattern[] = "/dev/shm/weblib-move-XXXXXX";
  // The skip leaves the test before anything is created there; TearDown still removes the
  // fixture's own directory.
  if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
  const std::string target = std::string(pattern) + "/moved";
  // The file has 200005 bytes: 200000 letters, CR, LF and "end".
  Write("big", std::string(200000, 'q') + "\r\nend");
  EXPECT_EQ(FileOk, MovePath(P("big"), target.c_str()));
  EXPECT_FALSE(FileInfo(P("big")).Exists());
  prString text;
  ASSERT_TRUE(weblib::ReadTextFile(target.c_str(), text));
  EXPECT_EQ(200000u + 4, text.GetSize());  // the CR before LF is dropped on reading
  ::unlink(target.c_str());
  ::rmdir(pattern);
}

TEST(WeblibReadTextFile, DropsCarriageReturnsBeforeLineFeeds) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"", ""}, {"x\r", "x\r"},
  };
  for (const auto& c : kCases) {
    // The helper edits the buffer in place and returns the new length, so it gets a copy, and just
    // the first n bytes are compared. In "\r\r\n" the CR right before the LF goes and the other
    // stays.
    std::string copy = c.in;
    unsigned n = weblib::DropCarriageReturns(copy.data(), static_cast<unsigned>(copy.size()));
    EXPECT_EQ(c.out, copy.substr(0, n));
  }
  // The old text shows that a failed read empties its output instead of leaving it.
  prString out("stale");
  EXPECT_FALSE(weblib::ReadTextFile("/nonexistent/file", out));
  EXPECT_EQ(0u, out.GetSize());
}

}  // namespace
