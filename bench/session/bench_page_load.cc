// bench_page_load: template pages served through nimbald by session
// processes, one per user, under load from 16 users at once.
//
// Starts nimbald with nimbal_user on loopback in a private directory, gives
// each of 16 users its own user number (and so its own session process),
// warms them up, then lets every user send requests back to back and
// records each answer's latency, in five rounds. Prints the median (the
// median of the rounds' medians) and the 99th percentile against the goal
// (median at most 1 ms, no errors), and the resident size
// of an idle session process against its goal (at most 8 MB).
// Usage: bench_page_load [REQUESTS_PER_USER [USERS]]
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace e2e = nimbal::e2e;

namespace {

constexpr int kDefaultUsers = 16;
constexpr int kRounds = 5;

const char kPage[] =
    "<HTML><HEAD><TITLE>Search</TITLE></HEAD><BODY>\n"
    "<FORM ACTION=\"/\" METHOD=\"POST\">\n"
    "<H1>Search the catalogue</H1>\n"
    "[QX_MACRO]QX.ASSIGN MACRO=\"qx.visits.p\" VALUE=\"1\" ADD=\"YES\"[/QX_MACRO]"
    "Visit [QX_MACRO]qx.visits.p[/QX_MACRO] for [QX_MACRO]QX.HTMLESCAPE "
    "RAWTEXT=qx.name.p[/QX_MACRO]\n"
    "<INPUT TYPE=\"TEXT\" NAME=\"qx.search.value.p\" "
    "VALUE=\"[QX_MACRO]qx.search.value.p[/QX_MACRO]\">\n"
    "<INPUT TYPE=\"SUBMIT\" NAME=\"qx.nextform\" VALUE=\"search.htm\">\n"
    "</FORM></BODY></HTML>\n";

std::string UserNumber(const std::string& page) {
  const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
  size_t at = page.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  size_t end = page.find_first_not_of("0123456789", at);
  if (end == std::string::npos || end == at || page.compare(end, 2, "\">") != 0) return "";
  return page.substr(at, end - at);
}

// A figure of /proc/PID/status in kB ("VmRSS:", "RssAnon:"); -1 when absent.
long ResidentKilobytes(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

// Pids of the processes whose parent is `parent` and whose name is `name`.
std::vector<int> Children(int parent, const std::string& name) {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == name) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  int perUser = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (perUser <= 0) perUser = 2000;
  const int kUsers = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultUsers;
  e2e::RaiseOpenFileLimit(4096);
  e2e::TempDir dir;
  const std::string bin = e2e::BinDir();
  dir.Link("nimbal_user", bin + "/nimbal_user");
  dir.Write("nimbald.cfg", "www.port=0\nwww.request_port=0\nwww.listen_loopback=yes\n");
  dir.Write("nimbal_user.cfg",
            "www.connection.template_directory=templates\nwww.connection.userdirectory=users\n"
            "www.connection.state_key_file=state.key\nQX.NEXTFORM=search.htm\n");
  dir.Write("templates/search.htm", kPage);
  e2e::Process daemon;
  if (!daemon.Start({.argv = {bin + "/nimbald", "-console"},
                     .env = {"NIMBAL_HOME=" + dir.Path()},
                     .cwd = dir.Path(),
                     .output = dir.File("nimbald.out")})) {
    std::fprintf(stderr, "cannot start nimbald\n");
    return 1;
  }
  std::string portText = dir.WaitForText("nimbald.port", 20000);
  if (portText.empty()) {
    std::fprintf(stderr, "nimbald did not start\n");
    return 1;
  }
  const int port = std::stoi(portText);

  std::vector<std::string> requests;
  for (int u = 0; u < kUsers; ++u) {
    std::string page = e2e::HttpExchange(port, "GET /?QX.NEXTFORM=search.htm&qx.name.p=User+" +
                                                   std::to_string(u) + " HTTP/1.0\r\n\r\n");
    std::string n = UserNumber(page);
    if (n.empty()) {
      std::fprintf(stderr, "no user number in the first page:\n%s\n", page.c_str());
      return 1;
    }
    std::string body = "qx.usernumber.p=" + n + "&QX.NEXTFORM=search.htm&qx.search.value.p=cats";
    requests.push_back("POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + body);
  }
  for (int round = 0; round < 50; ++round) {
    for (const std::string& r : requests) e2e::HttpExchange(port, r);
  }

  // The timed requests go in rounds; the figure is the median of the rounds'
  // medians, so that a burst of other work on the machine during one round
  // does not decide it.
  std::vector<double> all;
  std::vector<double> roundMedians;
  std::atomic<int> errors{0};
  const int perRound = std::max(1, perUser / kRounds);
  auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<double>> times(kUsers);
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u) {
      users.emplace_back([&, u] {
        times[u].reserve(perRound);
        for (int i = 0; i < perRound; ++i) {
          auto t0 = std::chrono::steady_clock::now();
          std::string answer = e2e::HttpExchange(port, requests[u]);
          auto t1 = std::chrono::steady_clock::now();
          if (answer.find("HTTP/1.0 200") != 0 || answer.find("Visit ") == std::string::npos) {
            if (errors++ == 0) std::fprintf(stderr, "first bad answer:\n%s\n", answer.c_str());
          }
          times[u].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
      });
    }
    for (std::thread& t : users) t.join();
    std::vector<double> inRound;
    for (const auto& t : times) inRound.insert(inRound.end(), t.begin(), t.end());
    std::sort(inRound.begin(), inRound.end());
    roundMedians.push_back(inRound[inRound.size() / 2]);
    all.insert(all.end(), inRound.begin(), inRound.end());
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::sort(all.begin(), all.end());
  std::vector<double> sortedRounds = roundMedians;
  std::sort(sortedRounds.begin(), sortedRounds.end());
  double median = sortedRounds[sortedRounds.size() / 2];
  double overallMedian = all[all.size() / 2];
  double p99 = all[all.size() * 99 / 100];

  // Idle: every session has answered and waits for its next request.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<int> sessions = Children(daemon.Pid(), "nimbal_user");
  long maxRss = 0, maxPrivate = 0;
  for (int pid : sessions) {
    maxRss = std::max(maxRss, ResidentKilobytes(pid, "VmRSS:"));
    maxPrivate = std::max(maxPrivate, ResidentKilobytes(pid, "RssAnon:"));
  }

  std::printf(
      "template page through nimbald, %d users, %d requests each in %d rounds (%.0f requests/s)\n",
      kUsers, perRound * kRounds, kRounds, static_cast<double>(all.size()) / seconds);
  std::printf("  median latency   %.3f ms   (goal: at most 1 ms)   %s\n", median,
              median <= 1.0 ? "met" : "MISSED");
  std::printf("    the median of the rounds' medians:");
  for (double m : roundMedians) std::printf(" %.3f", m);
  std::printf("; of all requests together %.3f ms\n", overallMedian);
  std::printf("  99th percentile  %.3f ms\n", p99);
  std::printf("  errors           %d        (goal: 0)              %s\n", errors.load(),
              errors == 0 ? "met" : "MISSED");
  std::printf(
      "  idle session process resident size %.1f MB of %zu processes (goal: at most 8 MB)   %s\n",
      static_cast<double>(maxRss) / 1024.0, sessions.size(),
      maxRss > 0 && maxRss <= 8 * 1024 ? "met" : "MISSED");
  std::printf(
      "    of which private (heap, stack, data) %.1f MB; the rest are shared library pages\n",
      static_cast<double>(maxPrivate) / 1024.0);
  daemon.Stop();
  return 0;
}
