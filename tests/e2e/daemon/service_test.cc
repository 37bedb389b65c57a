// The service host's command line: install, start, query, stop, remove, and
// the texts and exit codes of each; stopping on SIGTERM; the state dump.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/e2e/daemon/DaemonSite.h"

namespace nimbal::e2e {
namespace {

// Ends a service the test started, should the test stop half-way: the
// service runs detached, so nothing else would.
struct ServiceGuard {
  // Held by reference, so the guard has to be declared after its site: objects are destroyed in
  // reverse order, and the guard still needs the directory.
  const DaemonSite& site;
  ~ServiceGuard() {
    std::string status = site.Dir().Read("Nimbald.status");
    int pid = std::atoi(status.c_str());
    // atoi gives 0 for an empty or unreadable status. This must not reach kill, where 0 means the
    // caller's whole process group and -1 nearly all processes.
    if (pid <= 0) return;
    char cwd[4096];
    // The status may name a process long gone whose number now belongs to another program. The
    // working directory tells: only a process running in this site's directory is killed. readlink
    // adds no end mark, hence the byte kept free and the zero set below.
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (n <= 0) return;
    cwd[n] = '\0';
    char real[4096];
    // /proc gives the path with its symbolic links resolved, so the site's path is resolved as
    // well before the two are compared.
    if (::realpath(site.Dir().Path().c_str(), real) != nullptr && std::string(cwd) == real)
      ::kill(pid, SIGKILL);
  }
};

// Each call is a separate run of the program. The runs know of each other only through the
// directory, so the service that one installs is found by the next.
RunResult Command(const DaemonSite& site, const char* argument) {
  return Run({.argv = {BinDir() + "/nimbald", argument},
              .env = {"NIMBAL_HOME=" + site.Dir().Path()},
              .cwd = site.Dir().Path()},
             60000);
}

// The rows are one story, and each relies on the state left by those before: -start fails until -i
// has run, and -u comes after the stop. The second -i and the second -u show that repeating them
// is no error, and the -q after -pause that the failed command left the service running.
TEST(Service, CommandLineInstallsStartsQueriesStopsAndRemoves) {
  DaemonSite site;
  ServiceGuard guard{site};
  std::string program = BinDir() + "/nimbald";
  char real[4096];
  // The text for -u names the program's file with links resolved. If resolving fails, the path as
  // built is kept.
  if (::realpath(program.c_str(), real) != nullptr) program = real;
  const struct {
    const char* argument;
    int status;
    std::string output;
  } kSteps[] = {
      {"-q", 0, "Not installed\n"},
      {"-v", 0, "Nimbald Version 4.1\nThe service is not installed\n"},
      {"-start", 255, "Nimbald could not start\n"},
      {"-i", 0, "Nimbald installed\n"},
      {"-I", 0, "Nimbald is already installed\n"},
      {"-v", 0, "Nimbald Version 4.1\nThe service is currently installed\n"},
      {"-Q", 0, "Stopped\n"},
      {"-start", 0, "Nimbald started\n"},
      {"-q", 0, "Running\n"},
      {"-s", 0, "Nimbald started\n"},
      {"-pause", 255, "Nimbald could not pause\n"},
      {"-q", 0, "Running\n"},
      {"-stop", 0, "Nimbald stopped\n"},
      {"-q", 0, "Stopped\n"},
      {"-o", 0, "Nimbald stopped\n"},
      {"-u", 0, "Nimbald removed. (You must delete the file (" + program + ") yourself.)\n"},
      {"-u", 0, "Nimbald is not installed\n"},
      // The fixed line on standard output (written at exit), the argument
      // named on standard error (at once).
      {"-bogus", 255,
       "nimbald: unknown argument '-bogus' (try 'nimbald --help')\nUnrecognized argument.\n"},
  };
  for (const auto& step : kSteps) {
    RunResult r = Command(site, step.argument);
    EXPECT_EQ(step.status, r.status) << step.argument << "\n" << r.output;
    EXPECT_EQ(step.output, r.output) << step.argument;
    // "Running" is put to the test with a real request. The port is read again each time, since it
    // is known only once the service has started.
    if (std::string(step.argument) == "-q" && r.output == "Running\n") {
      int port = std::stoi(site.Dir().Read("nimbald.port"));
      EXPECT_EQ("HTTP/1.0 200 OK",
                SplitAnswer(HttpExchange(port, "GET /index.htm HTTP/1.0\r\n\r\n")).statusLine);
    }
  }
  std::string events = site.Dir().Read("nimbald.events");
  for (const char* text :
       {"100 The Nimbald service was installed.", "105 The service was started.",
        "108 The service was stopped.", "101 The Nimbald service was removed."}) {
    EXPECT_NE(std::string::npos, events.find(text)) << text << "\n" << events;
  }
  EXPECT_TRUE(site.Dir().Read("nimbald.log").find("nimbald stopping") != std::string::npos);
}

TEST(Service, ConsoleDaemonStopsOnSigtermWithinOneLoopTimeOut) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(site.LogShows("nimbald started", 5000));
  site.Daemon().Signal(SIGTERM);
  EXPECT_EQ(0, site.Daemon().Wait(12000)) << "ended within one wait of the loop";
  // The log is read after the process has ended, so its last lines are already written.
  EXPECT_NE(std::string::npos, site.Dir().Read("nimbald.log").find("nimbald stopping"));
  EXPECT_NE(std::string::npos, site.Dir().Read("console.out").find("\nnimbald started\n"));
}

// The first daemon holds the port for the whole test, so the second cannot get it. The failure is
// checked twice: from the console, where it is printed and logged, and as a service, where the one
// who starts it sees only a short line and the reason goes to the events.
TEST(Service, ConsoleStartFailsWhenThePortIsTaken) {
  DaemonSite first;
  ASSERT_TRUE(first.Start());
  DaemonSite second(Settings{{"www.port", std::to_string(first.Port())}});
  // This start is expected to end by itself, so it is run to its end and its output collected,
  // with a time limit should it keep running.
  RunResult r = nimbal::e2e::Run({.argv = {BinDir() + "/nimbald", "-console"},
                                  .env = {"NIMBAL_HOME=" + second.Dir().Path()},
                                  .cwd = second.Dir().Path()},
                                 20000);
  EXPECT_EQ(255, r.status);
  std::string port = std::to_string(first.Port());
  EXPECT_NE(std::string::npos,
            r.output.find("Cannot listen to port " + port + "\nCannot start server.\n"));
  EXPECT_NE(std::string::npos, r.output.find("\nFailed to initialize Nimbald.\n"));
  std::string log = second.Dir().Read("nimbald.log");
  EXPECT_NE(std::string::npos, log.find(" Cannot listen to port " + port + "\n"));
  EXPECT_NE(std::string::npos, log.find(" Cannot start server.\n"));

  // As a service: the start is reported as failed, and the failure as an event.
  ServiceGuard guard{second};
  EXPECT_EQ("Nimbald installed\n", Command(second, "-i").output);
  RunResult start = Command(second, "-start");
  EXPECT_EQ(255, start.status);
  EXPECT_EQ("Nimbald could not start\n", start.output);
  // A failed start must not leave the service marked as running.
  EXPECT_EQ("Stopped\n", Command(second, "-q").output);
  EXPECT_NE(std::string::npos,
            second.Dir().Read("nimbald.events").find("104 The initialization process failed."));
}

TEST(Service, SigusrOneWritesTheStateDump) {
  DaemonSite site;
  ASSERT_TRUE(site.Start());
  EXPECT_FALSE(site.Dir().Exists("nimbald.state")) << "a fresh start leaves no dump";
  std::string user = DaemonSite::Echoed(site.Get("/?x=1"), "QX.USERNUMBER.P");
  site.Daemon().Signal(SIGUSR1);
  std::string dump;
  // The dump is written some time after the signal, and a read may catch it half done. The test
  // therefore polls until the user's "waiting browser" line has appeared before it checks the
  // parts.
  ASSERT_TRUE(WaitFor(
      [&] {
        dump = site.Dir().Read("nimbald.state");
        return dump.find("    - waiting browser") != std::string::npos;
      },
      10000));
  EXPECT_EQ(0u, dump.find("Nimbal-4.1 internal state on ")) << dump;
  EXPECT_NE(std::string::npos, dump.find("\nSocket table:\n"));
  EXPECT_NE(std::string::npos,
            dump.find(" : 1 browser listen socket, port " + std::to_string(site.Port())));
  EXPECT_NE(std::string::npos, dump.find(" : 1 nimbal_user listen socket, port "));
  EXPECT_NE(std::string::npos, dump.find("Nimbal_User table:\n  User number " + user + "\n"));
  // The one request sent has been answered, so no browser is waiting and the dump shows -1 in
  // place of a socket.
  EXPECT_NE(std::string::npos, dump.find("    - waiting browser -1\n"));
}

}  // namespace
}  // namespace nimbal::e2e
