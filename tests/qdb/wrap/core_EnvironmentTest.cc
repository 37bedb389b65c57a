// The environment: loading its files, missing files, debug level, holdings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "coreapi/core_Debug.h"
#include "coreapi/core_Environment.h"
#include "coreapi/core_Error.h"

namespace {

// The debug level and the error messages belong to the process and not to an environment, so each
// test starts with a cleared message table and puts the level back afterwards.
class CoreEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/coreapi_envXXXXXX";
    dir_ = mkdtemp(tmpl);
    savedDebug_ = CoreDebug;
    core_ErrorClearMessages();
  }
  // The files go first, since rmdir() removes only an empty directory.
  void TearDown() override {
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
    CoreDebug = savedDebug_;
    core_ErrorClearMessages();
  }
  // Only builds a name and creates nothing, which is how the tests get paths to files that do not
  // exist. Write() also notes its file for TearDown().
  std::string Path(const char* name) { return dir_ + "/" + name; }
  std::string Write(const char* name, const std::string& text) {
    std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << text;
    files_.push_back(p);
    return p;
  }
  std::string dir_;
  std::vector<std::string> files_;
  int savedDebug_ = 0;
};

TEST_F(CoreEnvironment, StartLoadsBothFiles) {
  std::string cfg = Write("nimbald.cfg", "www.port=8123\ndebug.level=11\n");
  std::string err = Write("qxcore.err", "7 Seven\n");
  core_Environment env(cfg.c_str(), err.c_str(), nullptr, 10);
  // The configuration object exists before Start(); the files are read only then.
  EXPECT_NE(env.GetConfiguration(), nullptr);
  env.Start();
  EXPECT_TRUE(env.LoadedAll());
  // 8000 would mean that the file was not read. The name is looked up in another case than the
  // file has it.
  EXPECT_EQ(env.GetConfiguration()->GetItem("WWW.PORT", 8000L), 8123);
  EXPECT_STREQ(core_ErrorMessage(7), "Seven");
  EXPECT_EQ(CoreDebug, 11);
  EXPECT_EQ(core_Environment::Current(), &env);
  EXPECT_EQ(env.GetIdleRate(), 10u);
}

TEST_F(CoreEnvironment, MissingFilesAreReportedAndStartGoesOn) {
  // Each file is left out alone and both together, to show that one missing file does not stop the
  // other from being loaded.
  const struct {
    bool config;
    bool errors;
  } kCases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& k : kCases) {
    std::string cfg = k.config ? Write("a.cfg", "x=1\n") : Path("missing.cfg");
    std::string err = k.errors ? Write("a.err", "1 One\n") : Path("missing.err");
    // Set anew in each round, to a value that no file here asks for, so that a change by Start()
    // would show.
    CoreDebug = 3;
    core_Environment env(cfg.c_str(), err.c_str(), nullptr, 10);
    testing::internal::CaptureStderr();
    env.Start();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(env.LoadedAll());
    ASSERT_NE(env.GetConfiguration(), nullptr);
    EXPECT_EQ(env.GetConfiguration()->GetItem("x") != nullptr, k.config);
    EXPECT_EQ(report.find("missing.cfg") != std::string::npos, !k.config) << report;
    EXPECT_EQ(report.find("missing.err") != std::string::npos, !k.errors) << report;
    EXPECT_EQ(CoreDebug, 3);  // no "debug.level": unchanged
  }
}

TEST_F(CoreEnvironment, BadConfigurationLinesAreReported) {
  std::string cfg = Write("b.cfg", "good=1\nbad line\n");
  core_Environment env(cfg.c_str(), nullptr, nullptr, 10);
  testing::internal::CaptureStderr();
  env.Start();
  std::string report = testing::internal::GetCapturedStderr();
  // A bad line is reported, but the file still counts as loaded. The null path for the error file
  // does not count as a missing file either.
  EXPECT_TRUE(env.LoadedAll());
  EXPECT_STREQ(env.GetConfiguration()->GetItem("good"), "1");
  EXPECT_NE(report.find("line 2"), std::string::npos) << report;
}

TEST_F(CoreEnvironment, SettingsKeptForTheCaller) {
  // This environment is never started, so its two file names need not exist; the settings and the
  // holdings work without Start().
  core_Environment env("none.cfg", "none.err", nullptr, 10);
  env.SetFileHandlesToLeave(2);
  EXPECT_EQ(env.GetFileHandlesToLeave(), 2);
  env.SetOverrides({"dbase"});
  ASSERT_EQ(env.GetOverrides().size(), 1u);
  EXPECT_EQ(env.GetOverrides()[0], "dbase");
  std::string lhd = Write("qxlha.lhd", "ERIC=2\n");
  std::string lhm = Write("qxlha.lhm", "2=Held at the main library\n");
  EXPECT_TRUE(env.StartHoldings(lhd.c_str(), lhm.c_str()));
  EXPECT_STREQ(env.GetHoldingsCodes().GetItem("eric", ""), "2");
  EXPECT_STREQ(env.GetHoldingsMessages().GetItem("2", ""), "Held at the main library");
  EXPECT_FALSE(env.StartHoldings(Path("no.lhd").c_str(), lhm.c_str()));
  // The failed call has also dropped the codes of the earlier one, so no "ERIC" is left from the
  // first file.
  EXPECT_EQ(env.GetHoldingsCodes().Count(), 0u);
}

// Each override ends the process with its own exit code, 3 or 4, so the death tests can tell which
// one was reached. _Exit() runs no destructors and no atexit handlers.
class Fatal : public core_Environment {
 public:
  Fatal() : core_Environment(nullptr, nullptr, nullptr, 0) {}
  [[noreturn]] void FatalError() override {
    std::fprintf(stderr, "derived fatal %ld\n", core_ErrorCode());
    std::_Exit(3);
  }
  [[noreturn]] void AssertionFailed(const char* file, unsigned line, const char* expr) override {
    std::fprintf(stderr, "derived assert %s %s %u\n", expr, file, line);
    std::_Exit(4);
  }
};

TEST(CoreEnvironmentDeath, CoreFatalErrorsReachTheStartedEnvironment) {
  // In this style each dying statement runs in a fresh process that executes this test from its
  // beginning.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Start() is what makes the free functions find this object. The last argument is a pattern to
  // be found in what the child wrote to standard error.
  EXPECT_EXIT(
      {
        Fatal env;
        env.Start();
        core_ErrorSet(42, "boom");
        core_FatalError();
      },
      testing::ExitedWithCode(3), "derived fatal 42");
  EXPECT_EXIT(
      {
        Fatal env;
        env.Start();
        core_AssertionFailed("f.cc", 9, "x > 0");
      },
      testing::ExitedWithCode(4), "derived assert x > 0 f.cc 9");
  // No environment has been started in this child, so the built-in handling answers, with exit
  // code 16.
  EXPECT_EXIT(core_FatalError(), testing::ExitedWithCode(16), "Fatal error");
}

}  // namespace
