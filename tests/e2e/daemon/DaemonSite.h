// DaemonSite.h: a private daemon directory with a small document root and the
// protocol's test peer as session program, and the running nimbald on a port
// the kernel chose.
#ifndef TESTS_E2E_DAEMON_DAEMONSITE_H
#define TESTS_E2E_DAEMON_DAEMONSITE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace nimbal::e2e {

using Settings = std::map<std::string, std::string>;

class DaemonSite {
 public:
  // Settings added to (or replacing) the defaults of nimbald.cfg.
  explicit DaemonSite(const Settings& settings = Settings()) {
    std::map<std::string, std::string> cfg = {
        {"www.port", "0"},
        {"www.listen_loopback", "yes"},
        {"www.request_port", "0"},
        {"www.htdocs_directory", "htdocs"},
        {"www.dispatcher.connection_process", "nimbal_test_peer"},
        {"www.id", "7"},
        // Every test browser comes from 127.0.0.1; the cap has tests of its own.
        {"www.max_new_sessions_per_minute", "0"},
    };
    for (const auto& [k, v] : settings) cfg[k] = v;
    std::string text;
    for (const auto& [k, v] : cfg) text += k + "=" + v + "\n";
    dir_.Write("nimbald.cfg", text);
    dir_.Write("mediatypes.cfg",
               "htm=text/html\nhtml=text/html\ntxt=text/plain\npdf=application/pdf\n");
    dir_.Write("htdocs/index.htm", "<html>index</html>\n");
    dir_.Write("htdocs/sub/page.htm", "<html>page</html>\n");
    dir_.Write("htdocs/download/report.pdf", "%PDF-first\n");
    dir_.Write("htdocs/README", "no extension\n");
    dir_.Write("htdocs/notes.xyz", "unknown extension\n");
    dir_.Link("nimbal_test_peer", BinDir() + "/nimbal_test_peer");
  }
  ~DaemonSite() { Stop(); }

  // Starts `nimbald -console` and waits for its port. `launcher` (a program
  // and its arguments, such as prlimit) runs the daemon when not empty.
  bool Start(std::vector<std::string> launcher = {}) {
    ::unlink(dir_.File("nimbald.port").c_str());
    launcher.push_back(BinDir() + "/nimbald");
    launcher.push_back("-console");
    if (!daemon_.Start({.argv = launcher,
                        .env = {"NIMBAL_HOME=" + dir_.Path()},
                        .cwd = dir_.Path(),
                        .output = dir_.File("console.out")})) {
      return false;
    }
    std::string port = dir_.WaitForText("nimbald.port", 20000);
    if (port.empty() || port.back() != '\n') return false;
    port_ = std::stoi(port);
    return WaitForPort(port_, 10000);
  }
  int Stop() { return daemon_.Stop(); }

  std::string Get(const std::string& url, const std::string& headers = "") const {
    return HttpExchange(port_, "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n");
  }
  std::string Post(const std::string& url, const std::string& body) const {
    return HttpExchange(port_, "POST " + url + " HTTP/1.0\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // The value of a "name=value" line in an echoed page; "" when absent.
  static std::string Echoed(const std::string& answer, const std::string& name) {
    std::string key = "\n" + name + "=";
    std::size_t at = answer.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return answer.substr(at, answer.find('\n', at) - at);
  }
  // Every byte of `text` percent-encoded, for a request variable.
  static std::string Encoded(const std::string& text) {
    std::string encoded;
    for (char c : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      encoded += hex;
    }
    return encoded;
  }
  // Waits until the daemon log holds `text`.
  bool LogShows(const std::string& text, int timeoutMs) const {
    return WaitFor([&] { return dir_.Read("nimbald.log").find(text) != std::string::npos; },
                   timeoutMs);
  }

  const TempDir& Dir() const { return dir_; }
  Process& Daemon() { return daemon_; }
  int Port() const { return port_; }

 private:
  TempDir dir_;
  Process daemon_;
  int port_ = -1;
};

}  // namespace nimbal::e2e

#endif
