// nimbal_db_e2e_test.cc: the real nimbal-db on the real Library of Congress
// sample files: create, load, info, search, check, and a bad query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kSamples = "/usr/share/doc/idzebra-2.0/examples/";

struct ToolRun {
  int status = -1;
  std::string out;
};

class NimbalDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbal-db-e2e-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs nimbal-db with `args`; stdout and stderr together in out.
  ToolRun Tool(const std::vector<std::string>& args) {
    std::string program = std::string(NIMBAL_BINARY_DIR) + "/bin/nimbal-db";
    std::string out_file = dir_ + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun r;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(0, rc) << program;
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
  }

  std::string Definition(const char* name) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path);
    for (const char* part : {name, "loc-fields.inc"}) {
      std::ifstream in(std::string(ENGINE_SITE_DIR) + "/" + part);
      out << in.rdbuf();
    }
    return path;
  }

  std::string dir_;
};

TEST_F(NimbalDb, BuildsAndSearchesTheOperaCollection) {
  std::string db = dir_ + "/opera.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ToolRun r = Tool({"create", db, Definition("loc-opera.def")});
  ASSERT_EQ(0, r.status) << r.out;
  r = Tool({"load", db, kSamples + "marcxml/collection-opera-43.xml.gz", "--map", map});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("records/s")) << r.out;

  r = Tool({"info", db});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Records:         42")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("TI       Title")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Index terms:")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("bytes per record")) << r.out;

  const struct {
    const char* query;
    const char* count;
    const char* shown;
  } kCases[] = {
      {"masterpieces in TI", "1 records", "*masterpieces*"},
      {"opera in TI", "1 records", "*opera* in four acts"},
      {"verdi in AU AND PY > 1990", "1 records", "Verdi arias"},
  };
  for (const auto& c : kCases) {
    r = Tool({"search", db, c.query});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(0u, r.out.find(c.count)) << c.query << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.shown)) << c.query << "\n" << r.out;
  }

  r = Tool({"search", db, "opera AND"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("  opera AND\n        ^^^")) << r.out;

  r = Tool({"check", db});
  EXPECT_EQ(0, r.status) << r.out;
}

// Only "*.qdb" files are listed by the session and served by qdbd; any
// other name would give a database nobody sees.
TEST_F(NimbalDb, CreateRefusesANameThatIsNotADatabaseFileName) {
  for (const char* name : {"opera.db", "opera", ".qdb", "opera.qdb.bak", "opera.QDB"}) {
    ToolRun r = Tool({"create", dir_ + "/" + name, Definition("loc-opera.def")});
    EXPECT_EQ(1, r.status) << name << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("a database file name ends in \".qdb\"")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + name)) << name;
  }
}

TEST_F(NimbalDb, BrokenFileStopsWithFileRecordAndReasonAndResumes) {
  std::string db = dir_ + "/marcs.qdb";
  std::string map = std::string(ENGINE_SITE_DIR) + "/loc-marc.fieldmap";
  ASSERT_EQ(0, Tool({"create", db, Definition("loc-marcs.def")}).status);
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += "AN: T" + std::to_string(i) + "\nTI: Record " + std::to_string(i) + "\n\n";
  std::string broken = dir_ + "/records.txt";
  std::ofstream(broken) << text << "AN: T31\nXX: no such field\n";
  ToolRun r = Tool({"load", db, broken, "--batch", "10"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("records.txt record 31 (line 91): unknown field \"XX\""))
      << r.out;
  EXPECT_NE(std::string::npos, Tool({"info", db}).out.find("Records:         30"));

  std::string good = dir_ + "/good.txt";
  std::ofstream(good) << text;
  r = Tool({"load", db, good, "--batch", "10", "--max-batches", "1"});
  EXPECT_EQ(3, r.status) << r.out;
  r = Tool({"load", db, good, "--batch", "10"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0 added, 20 replaced, 10 skipped")) << r.out;
}

TEST_F(NimbalDb, DemoScriptBuildsTheDemoDatabases) {
  std::string script = std::string(ENGINE_SCRIPTS_DIR) + "/demo-databases.sh";
  std::string out_dir = dir_ + "/demo";
  std::string tool_dir = std::string(NIMBAL_BINARY_DIR) + "/bin";
  std::vector<std::string> args = {"/bin/bash", script, out_dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path_env = "NIMBAL_DB=" + tool_dir + "/nimbal-db";
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(path_env.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string log = dir_ + "/demo.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv.data(), envp.data()));
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ss.str();
  for (const char* name : {"opera.qdb", "marcs.qdb", "texts.qdb"}) {
    ToolRun r = Tool({"check", out_dir + "/" + name});
    EXPECT_EQ(0, r.status) << name << "\n" << r.out;
  }
  ToolRun r = Tool({"search", out_dir + "/texts.qdb", "lighthouse"});
  EXPECT_EQ(0u, r.out.find("1 records")) << r.out;
  r = Tool({"info", out_dir + "/opera.qdb"});
  EXPECT_NE(std::string::npos, r.out.find("Guide topics:    ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Thesaurus terms: 0\n")) << r.out;
}

}  // namespace
