// nimbal_test_peer: the session side of the daemon's loopback protocol, as
// small as it can be. The daemon starts it as it would start the session
// program; it registers, answers every request with a page that echoes the
// request's variables, and ends on request.
//
// Started as: nimbal_test_peer "ISRELOGIN=x&PORT=p&USERNUMBER=n&WWWID=w".
// Frames: "REGISTER n\nQXMSGDONE"; then, for each request, "RESPONSE n len\n",
// the page and a line feed (len bytes), and "QXMSGDONE" ("QXMSGSHUTDOWN" for
// the last one).
// Variables of a request that change its behaviour:
//   peer.sleep=MS     wait MS milliseconds before answering
//   peer.crash=1      end at once, without answering (exit status 3)
//   peer.logout=1     answer with the last-response frame, then end
//   peer.size=N       add N bytes of "x" to the page
//   peer.marker=1     put the text "qxmsg" inside the page
//   peer.marker_at=N  put the text "QXMSGDONE" inside the page so that it
//                     ends at byte N of the frame, as if a read of N bytes
//                     ended on it (the page grows to hold it)
//   peer.pause_at=N   send the first N bytes of the frame, then pause for
//   peer.pause_ms=MS  MS milliseconds (default 1000) before the rest;
//   peer.pause_note=F an empty file F (a plain name) is made in the working
//                     directory when the pause begins
//   peer.frame=TEXT   send TEXT as the whole frame instead (e.g. a forged one)
// The page: "Content-type: text/html", an empty line, then lines
// "ISRELOGIN=...", "USERNUMBER=...", "WWWID=...", "PORT=...", "PID=...",
// "COUNT=..." and one "name=value" line per request variable, decoded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

std::string Frame(const std::string& number, const std::string& page, bool last) {
  return "RESPONSE " + number + " " + std::to_string(page.size() + 1) + "\n" + page + "\n" +
         (last ? "QXMSGSHUTDOWN" : "QXMSGDONE");
}

// The frame of `page` with a line "QXMSGDONE" put into the page's body, after
// its first line, so that the marker ends at byte `at` of the frame: "x"
// bytes before the marker fill what lies between. When `at` lies before the
// body, the marker comes first.
std::string FrameWithMarkerAt(const std::string& number, const std::string& page, bool last,
                              std::size_t at) {
  const std::string marker = "QXMSGDONE";
  const std::size_t split = page.find("<pre>\n") + 6;
  std::string filler;
  auto build = [&] {
    return Frame(number, page.substr(0, split) + filler + marker + "\n" + page.substr(split), last);
  };
  for (int round = 0; round < 4; ++round) {  // the length's digits depend on the filler
    std::string frame = build();
    std::size_t end = frame.find(marker) + marker.size();
    if (end == at) return frame;
    if (end < at) filler.append(at - end, 'x');
    if (end > at) filler.erase(0, std::min(filler.size(), end - at));
  }
  return build();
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
    page += "PORT=" + Get(start, "PORT") + "\n";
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
    std::string frame = Frame(number, page, last);
    if (long at = std::atol(Get(request, "peer.marker_at").c_str()); at > 0) {
      frame = FrameWithMarkerAt(number, page, last, static_cast<std::size_t>(at));
    }
    std::size_t pauseAt =
        static_cast<std::size_t>(std::atol(Get(request, "peer.pause_at").c_str()));
    if (pauseAt > 0 && pauseAt < frame.size()) {
      int ms = std::atoi(Get(request, "peer.pause_ms").c_str());
      if (!SendAll(fd, frame.substr(0, pauseAt))) break;
      std::string note = Get(request, "peer.pause_note");
      if (!note.empty() && note.find('/') == std::string::npos) {
        if (std::FILE* f = std::fopen(note.c_str(), "w")) std::fclose(f);
      }
      ::usleep(static_cast<useconds_t>(ms > 0 ? ms : 1000) * 1000);
      frame.erase(0, pauseAt);
    }
    if (!SendAll(fd, frame)) break;
    if (last) break;
  }
  ::close(fd);
  return 0;
}
