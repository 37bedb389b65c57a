// nimbal_test_peer: the session side of the daemon's loopback protocol, as
// small as it can be. The daemon starts it as it would start the session
// program; it registers, answers every request with a page that echoes the
// request's variables, and ends on request.
//
// Started as: nimbal_test_peer "ISRELOGIN=x&PORT=p&USERNUMBER=n&WWWID=w".
// Variables of a request that change its behaviour:
//   peer.sleep=MS     wait MS milliseconds before answering
//   peer.crash=1      end at once, without answering (exit status 3)
//   peer.logout=1     answer with the last-response frame, then end
//   peer.size=N       add N bytes of "x" to the page
//   peer.marker=1     put the text "qxmsg" inside the page
//   peer.frame=TEXT   send TEXT as the whole frame instead (e.g. a forged one)
// The page: "Content-type: text/html", an empty line, then lines
// "ISRELOGIN=...", "USERNUMBER=...", "WWWID=...", "PID=...", "COUNT=..." and
// one "name=value" line per request variable, decoded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Pairs ParsePairs(const std::string& text) {
  Pairs pairs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t amp = text.find('&', start);
    std::string piece =
        text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      if (eq == std::string::npos) {
        pairs.emplace_back(Decode(piece), Decode(piece));
      } else {
        pairs.emplace_back(Decode(piece.substr(0, eq)), Decode(piece.substr(eq + 1)));
      }
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string Get(const Pairs& pairs, const char* name) {
  for (const auto& [n, v] : pairs) {
    if (strcasecmp(n.c_str(), name) == 0) return v;
  }
  return {};
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one request frame: everything up to the marker "NMREQUEST" (any case).
bool ReadRequest(int fd, std::string& pending, std::string& variables) {
  while (true) {
    for (std::size_t i = 0; i + 9 <= pending.size(); ++i) {
      if (strncasecmp(pending.data() + i, "NMREQUEST", 9) == 0) {
        variables = pending.substr(0, i);
        pending.erase(0, i + 9);
        return true;
      }
    }
    char buffer[16384];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "nimbal_test_peer: no start argument\n");
    return 2;
  }
  Pairs start = ParsePairs(argv[1]);
  int port = std::atoi(Get(start, "PORT").c_str());
  std::string number = Get(start, "USERNUMBER");
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    std::perror("nimbal_test_peer: connect");
    return 2;
  }
  if (!SendAll(fd, "REGISTER " + number + "\nQXMSGDONE")) return 2;
  std::string pending, variables;
  int count = 0;
  while (ReadRequest(fd, pending, variables)) {
    ++count;
    Pairs request = ParsePairs(variables);
    if (int ms = std::atoi(Get(request, "peer.sleep").c_str()); ms > 0)
      ::usleep(static_cast<useconds_t>(ms) * 1000);
    if (!Get(request, "peer.crash").empty()) ::_exit(3);
    std::string forged = Get(request, "peer.frame");
    if (!forged.empty()) {
      SendAll(fd, forged);
      continue;
    }
    std::string page = "Content-type: text/html\n\n<html><pre>\n";
    page += "ISRELOGIN=" + Get(start, "ISRELOGIN") + "\n";
    page += "USERNUMBER=" + number + "\n";
    page += "WWWID=" + Get(start, "WWWID") + "\n";
    page += "PID=" + std::to_string(::getpid()) + "\n";
    page += "COUNT=" + std::to_string(count) + "\n";
    char cwd[4096];
    page += std::string("CWD=") + (::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
    for (const auto& [n, v] : request) page += n + "=" + v + "\n";
    if (!Get(request, "peer.marker").empty()) page += "a record that mentions qxmsg in its text\n";
    if (int size = std::atoi(Get(request, "peer.size").c_str()); size > 0)
      page += std::string(static_cast<std::size_t>(size), 'x') + "\n";
    page += "</pre></html>";
    bool last = !Get(request, "peer.logout").empty();
    if (!SendAll(
            fd, "RESPONSE " + number + "\n" + page + "\n" + (last ? "QXMSGSHUTDOWN" : "QXMSGDONE")))
      break;
    if (last) break;
  }
  ::close(fd);
  return 0;
}
