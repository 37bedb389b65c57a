// package_e2e_test.cc: the Debian package as an administrator gets it. CPack
// builds it from this build tree; it is checked with lintian, unpacked into a
// scratch root (dpkg-deb -x), and the nimbald in it serves the default site.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {
namespace {

namespace fs = std::filesystem;

// Splits at newlines and drops them. A newline at the very end gives no extra empty line, and
// empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Builds the package once for every test here, into a directory of its own.
class Package : public ::testing::Test {
 protected:
  // Runs once before the first test, because building the package is slow. What it finds is kept
  // in static members, which the tests share and don't change.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The full name is needed: inside a fixture, plain Run would find the member of that name in
    // testing::Test.
    RunResult r = nimbal::e2e::Run(
        {.argv = {"/usr/bin/cpack", "--config",
                  std::string(NIMBAL_BINARY_DIR) + "/CPackConfig.cmake", "-B", dir_->File("out")}},
        240000);
    // A failed build isn't reported here. The output is kept, and SetUp() shows it for each test
    // that finds no package path.
    build_output_ = r.output;
    for (const auto& entry : fs::directory_iterator(dir_->File("out"))) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(deb_.empty()) << build_output_; }

  // Runs dpkg-deb and returns its standard output without the error messages, so warnings can't
  // mix with the listings the tests parse. A failure is recorded, but the test goes on with
  // whatever was printed.
  static std::string Deb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/dpkg-deb"};
    argv.insert(argv.end(), args.begin(), args.end());
    SeparateRunResult r = RunSeparately({.argv = argv});
    EXPECT_EQ(0, r.status) << r.errors;
    return r.output;
  }

  // A pointer, so that the directory can be removed when the suite ends and not at some point
  // during program exit.
  static TempDir* dir_;
  // Path of the built package; empty means that the build produced none.
  static std::string deb_;
  static std::string build_output_;
};

TempDir* Package::dir_ = nullptr;
std::string Package::deb_;
std::string Package::build_output_;

TEST_F(Package, EverythingLiesWhereTheAdministratorsGuideSaysAndTheSettingsAreConffiles) {
  std::string listing = Deb({"-c", deb_});
  const struct {
    const char* path;
    const char* mode;  // the start of the mode column
  } kFiles[] = {
      {"./usr/lib/nimbal/nimbald", "-rwxr-xr-x"},
      {"./usr/lib/nimbal/nimbal_user", "-rwxr-xr-x"},
      {"./usr/lib/nimbal/nimbal-mail", "-rwxr-xr-x"},
      {"./usr/bin/qdbd", "-rwxr-xr-x"},
      {"./usr/bin/nimbal-db", "-rwxr-xr-x"},
      {"./usr/lib/nimbal/libnm_prim.so", "-rw-r--r--"},
      {"./usr/lib/nimbal/libnm_platform.so", "-rw-r--r--"},
      {"./usr/lib/nimbal/libnm_wrap.so", "-rw-r--r--"},
      {"./usr/lib/nimbal/libnm_core.so", "-rw-r--r--"},
      {"./usr/lib/nimbal/libqdb_protocol.so", "-rw-r--r--"},
      {"./usr/share/nimbal/templates/welcome.htm", "-rw-r--r--"},
      {"./usr/share/nimbal/htdocs/nimbal.css", "-rw-r--r--"},
      {"./usr/share/nimbal/databases/loc-marc.fieldmap", "-rw-r--r--"},
      {"./etc/nimbal/nimbald.cfg", "-rw-r--r--"},
      {"./etc/nimbal/nimbal_user.cfg", "-rw-r--r--"},
      {"./etc/nimbal/qdbd.conf", "-rw-r--r--"},
      {"./etc/logrotate.d/nimbal", "-rw-r--r--"},
      {"./lib/systemd/system/nimbald.service", "-rw-r--r--"},
      {"./lib/systemd/system/qdbd.service", "-rw-r--r--"},
      {"./usr/share/doc/nimbal/copyright", "-rw-r--r--"},
      {"./usr/share/doc/nimbal/changelog.gz", "-rw-r--r--"},
      {"./usr/share/doc/nimbal/admin-guide.md", "-rw-r--r--"},
      {"./usr/share/doc/nimbal/site-guide.md", "-rw-r--r--"},
      {"./var/lib/nimbal/nimbald.cfg -> /etc/nimbal/nimbald.cfg", "lrwxrwxrwx"},
      {"./var/lib/nimbal/nimbal_user -> /usr/lib/nimbal/nimbal_user", "lrwxrwxrwx"},
      {"./var/lib/nimbal/templates -> /usr/share/nimbal/templates", "lrwxrwxrwx"},
      {"./var/lib/nimbal/webuser.log -> ../../log/nimbal/webuser.log", "lrwxrwxrwx"},
      {"./var/lib/nimbal/nimbald.events -> ../../log/nimbal/nimbald.events", "lrwxrwxrwx"},
      {"./var/log/nimbal/", "drwxr-xr-x"},
  };
  // A path is compared with the end of the line, where the listing puts the name. For a link that
  // end reads "path -> target", so those rows check the target as well.
  for (const auto& f : kFiles) {
    bool found = false;
    for (const std::string& line : Lines(listing)) {
      // The length test has to come first: on a shorter line the unsigned subtraction would wrap
      // around, and compare would throw for a position behind the end.
      if (line.size() < std::strlen(f.path) ||
          line.compare(line.size() - std::strlen(f.path), std::string::npos, f.path) != 0)
        continue;
      found = true;
      EXPECT_EQ(0u, line.find(f.mode)) << line;
      // Files must belong to root, whoever built the package.
      EXPECT_NE(std::string::npos, line.find(" root/root ")) << line;
    }
    EXPECT_TRUE(found) << f.path << "\n" << listing;
  }
  // Debian leaves /usr/local to the administrator, so a package must not put files there.
  EXPECT_FALSE(Contains(listing, "./usr/local/")) << listing;

  // dpkg asks before it replaces a conffile the administrator has edited, so a settings file
  // missing from this list could lose local changes on an upgrade. The newline in the comparison
  // makes sure that a name ends there and isn't the start of a longer one.
  std::string conffiles = Deb({"-I", deb_, "conffiles"});
  for (const char* f :
       {"/etc/nimbal/nimbald.cfg", "/etc/nimbal/nimbal_user.cfg", "/etc/nimbal/mediatypes.cfg",
        "/etc/nimbal/nimbal.net", "/etc/nimbal/qxcore.err", "/etc/nimbal/qdbd.conf",
        "/etc/nimbal/nimbal-mail.cfg", "/etc/logrotate.d/nimbal"}) {
    EXPECT_TRUE(Contains(conffiles, std::string(f) + "\n")) << f << "\n" << conffiles;
  }
  std::string depends = Deb({"-f", deb_, "Depends"});
  // Looks for the bare names, so version limits added to a dependency don't matter.
  for (const char* d : {"adduser", "init-system-helpers", "libsqlite3-0", "libsodium23"})
    EXPECT_TRUE(Contains(depends, d)) << d << ": " << depends;
}

TEST_F(Package, MaintainerScriptsMakeTheUserAndTheUnitsRunAsIt) {
  TempDir control;
  Deb({"-e", deb_, control.File("DEBIAN")});
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    std::string path = control.File(std::string("DEBIAN/") + script);
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st)) << script;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits as well, so 0755 has to be the
    // exact mode.
    EXPECT_EQ(0755u, st.st_mode & 07777u) << script;
    // With -n the shell parses the script without running it. The scripts are not executed here,
    // as they would change the users and services of the test machine; their text is checked
    // instead.
    RunResult syntax = nimbal::e2e::Run({.argv = {"/bin/sh", "-n", path}});
    EXPECT_EQ(0, syntax.status) << script << ": " << syntax.output;
  }
  std::string postinst = control.Read("DEBIAN/postinst");
  EXPECT_TRUE(Contains(postinst, "adduser --quiet --system --ingroup nimbal")) << postinst;
  EXPECT_TRUE(Contains(postinst, "deb-systemd-helper enable 'nimbald.service'")) << postinst;

  TempDir root;
  Deb({"-x", deb_, root.Path()});
  for (const char* unit : {"nimbald.service", "qdbd.service"}) {
    std::string text = root.Read(std::string("lib/systemd/system/") + unit);
    // The newlines on both sides match a complete line, so a commented-out setting or a longer
    // user name doesn't pass.
    EXPECT_TRUE(Contains(text, "\nUser=nimbal\n")) << unit;
    EXPECT_TRUE(Contains(text, "\nGroup=nimbal\n")) << unit;
    for (const std::string& line : Lines(text)) {
      if (line.rfind("ExecStart=", 0) != 0) continue;
      // "ExecStart=" has 10 characters, so the program runs from there to the first space: for
      // "ExecStart=/usr/bin/qdbd -x" the space is at 23 and the length is 13. Without a space the
      // length is huge and substr takes the rest of the line.
      std::string program = line.substr(10, line.find(' ') - 10);
      EXPECT_TRUE(FileExists(root.Path() + program)) << unit << ": " << line;
    }
  }
}

TEST_F(Package, TheUnpackedDaemonServesTheDefaultSite) {
  TempDir root;
  Deb({"-x", deb_, root.Path()});
  // An installed package's absolute links point into /; here they point into
  // the scratch root, which stands for it. Each must name a packaged file.
  std::string home = root.File("var/lib/nimbal");
  for (const auto& entry : fs::directory_iterator(home)) {
    if (!entry.is_symlink()) continue;
    std::string target = fs::read_symlink(entry.path()).string();
    // Relative links such as ../../log/nimbal/webuser.log already resolve inside the scratch root
    // and stay as they are.
    if (target.front() != '/') continue;
    ASSERT_TRUE(FileExists(root.Path() + target)) << entry.path() << " -> " << target;
    // Removes the link and not what it points to; create_symlink fails if the name still exists.
    fs::remove(entry.path());
    fs::create_symlink(root.Path() + target, entry.path());
  }
  // What an administrator changes for a second site on the same machine.
  std::string cfg = root.Read("etc/nimbal/nimbald.cfg");
  // Port 0 lets the system choose a free port, so the test doesn't collide with a running server.
  // The settings file is edited under etc, which the link in the home directory now points to.
  ASSERT_TRUE(root.Write("etc/nimbal/nimbald.cfg", cfg + "\nwww.port=0\nwww.request_port=0\n"));

  // The tools find their libraries in the package, not in the build tree.
  SeparateRunResult help =
      RunSeparately({.argv = {root.File("usr/bin/qdbd"), "--help"}, .env = {"LD_LIBRARY_PATH="}});
  EXPECT_EQ(0, help.status) << help.errors;

  Process daemon;
  ASSERT_TRUE(daemon.Start({.argv = {root.File("usr/lib/nimbal/nimbald"), "-console"},
                            .env = {"NIMBAL_HOME=" + home, "LD_LIBRARY_PATH="},
                            .cwd = home,
                            .output = root.File("nimbald.out")}));
  // The chosen port is known just to the daemon, which writes it to this file. Waiting for the
  // text also tells that the server is up; if nothing comes, the daemon's output is shown.
  std::string port = root.WaitForText("var/lib/nimbal/nimbald.port", 20000);
  ASSERT_FALSE(port.empty()) << root.Read("nimbald.out");
  int p = std::stoi(port);
  Answer page = SplitAnswer(HttpExchange(p, "GET / HTTP/1.0\r\n\r\n"));
  EXPECT_EQ("HTTP/1.0 200 OK", page.statusLine) << root.Read("nimbald.out");
  EXPECT_TRUE(Contains(page.body, "<title>Nimbal - Welcome</title>")) << page.body;
  Answer css = SplitAnswer(HttpExchange(p, "GET /nimbal.css HTTP/1.0\r\n\r\n"));
  EXPECT_EQ("HTTP/1.0 200 OK", css.statusLine);
  // The served body must equal the packaged file byte for byte.
  EXPECT_EQ(root.Read("usr/share/nimbal/htdocs/nimbal.css"), css.body);
  // The daemon is stopped before its logs are read, so that they are complete. A status of 0 is
  // also part of the test.
  EXPECT_EQ(0, daemon.Stop());
  // The daemon's own log is started afresh in its directory; its events go
  // through their link into the log directory.
  EXPECT_TRUE(Contains(root.Read("var/lib/nimbal/nimbald.log"), "nimbald started"))
      << root.Read("nimbald.out");
  // From var/lib/nimbal, ../../log/nimbal/nimbald.events leads to var/log/nimbal/nimbald.events,
  // so finding the entry here proves that the packaged link works.
  EXPECT_TRUE(Contains(root.Read("var/log/nimbal/nimbald.events"), "information 108"))
      << root.Read("nimbald.out");
}

TEST_F(Package, LintianFindsNoError) {
  // --no-cfg keeps a personal or system-wide lintian configuration from changing the result.
  SeparateRunResult r = RunSeparately({.argv = {"/usr/bin/lintian", "--no-cfg", deb_}}, 240000);
  ASSERT_NE(-1, r.status) << "lintian did not end";
  // 127 is the usual status for a command that was not found. It is checked apart, so that a
  // missing tool isn't taken for a bad package.
  ASSERT_NE(127, r.status) << "lintian is missing (scripts/packages.txt lists it)";
  std::vector<std::string> errors;
  for (const std::string& line : Lines(r.output)) {
    // Lintian starts error lines with "E: "; warnings carry another letter and don't count here.
    if (line.rfind("E: ", 0) == 0) errors.push_back(line);
  }
  EXPECT_TRUE(errors.empty()) << r.output << r.errors;
  EXPECT_EQ(0, r.status) << r.output << r.errors;
}

}  // namespace
}  // namespace nimbal::e2e
