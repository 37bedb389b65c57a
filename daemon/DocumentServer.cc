// DocumentServer.cc: settings, media types and static documents.
#include "daemon/DocumentServer.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "daemon/HttpAnswer.h"

namespace nimbald {
namespace {

// Turns a document path into a complete answer, header and bytes in one string. Load must run
// first: it reads the settings, resolves the root and then walks it, so that handle fills the
// cache through Lookup. Requests take the same route through GetAnswer, after a textual test of
// the path. Lookup tries the cache, then checks the resolved file against the root, and
// ReadDocument builds the answer and stores it if cacheable.
constexpr std::size_t kReadPiece = 8196;

// Matches anywhere in the path, directories included, so "Downloads/a.txt" counts as well as
// "my-download.zip".
bool ContainsDownload(std::string_view path) {
  static constexpr std::string_view kWord = "download";
  if (path.size() < kWord.size()) return false;
  for (std::size_t i = 0; i + kWord.size() <= path.size(); ++i) {
    if (strncasecmp(path.data() + i, kWord.data(), kWord.size()) == 0) return true;
  }
  return false;
}

std::string LastComponent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Resolve(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath follows symbolic links and fails for a file that does not exist; both callers take
  // the empty result as a refusal.
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

}  // namespace

DocumentServer::DocumentServer() = default;
DocumentServer::~DocumentServer() = default;

void DocumentServer::Load() {
  environment_ = std::make_unique<core_Environment>("nimbald.cfg", "qxcore.err", nullptr, 10);
  environment_->Start();
  server_name_ = Setting("www.serverName", "Nimbal-4.1");
  media_types_.SetConfig(nullptr, false);
  media_types_.LoadFile(Setting("www.media_types", "mediatypes.cfg").c_str(), 0);
  root_ = Setting("www.htdocs_directory", "");
  while (root_.size() > 1 && (root_.back() == '/' || root_.back() == '\\')) root_.pop_back();
  // Must be set before the walk below, because UnderRoot refuses every file while it is empty.
  // Without a configured root the current directory serves as root and nothing is pre-loaded.
  real_root_ = Resolve(root_.empty() ? std::string(".") : root_);
  if (!root_.empty()) {
    DirectoryWalker walker(root_.c_str());
    walker.Walk(*this, true);
  }
}

std::string DocumentServer::Setting(const char* name, const char* dflt) const {
  if (!environment_) return dflt;
  const char* value = environment_->GetConfiguration()->GetItem(name, dflt);
  return value ? value : "";
}

long DocumentServer::Setting(const char* name, long dflt) const {
  if (!environment_) return dflt;
  return environment_->GetConfiguration()->GetItem(name, dflt);
}

void DocumentServer::LogText(const char* text) { std::fprintf(stderr, "LOG: %s\n", text); }

void DocumentServer::handle(const char* path) { Lookup(path); }

std::string DocumentServer::MediaType(std::string_view fileName) const {
  std::size_t dot = fileName.rfind('.');
  // Only the last dot counts: "a.tar.gz" is looked up as "gz". An empty result makes ReadDocument
  // refuse the file, so a document needs a known extension to be answered.
  if (dot == std::string_view::npos) return {};
  std::string extension(fileName.substr(dot + 1));
  if (extension.empty()) return {};
  const char* type = media_types_.GetItem(extension.c_str(), "");
  return type ? type : "";
}

bool DocumentServer::IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Refuses two dots anywhere, not just as a whole component, so "a..b.html" is turned down too.
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  return true;
}

bool DocumentServer::UnderRoot(const std::string& file) const {
  if (real_root_.empty()) return false;
  std::string real = Resolve(file);
  if (real.empty()) return false;
  // The root "/" already ends in the slash that the test below expects after the root, so it needs
  // its own case.
  if (real_root_ == "/") return true;
  // The slash after the root keeps out siblings with the same beginning: for root "/srv/docs",
  // "/srv/docs2/a.html" fails here.
  return real.size() > real_root_.size() && real.compare(0, real_root_.size(), real_root_) == 0 &&
         real[real_root_.size()] == '/';
}

std::optional<std::string> DocumentServer::GetFile(std::string_view path) {
  std::shared_ptr<const std::string> answer = GetAnswer(path);
  if (!answer) return std::nullopt;
  return *answer;
}

std::shared_ptr<const std::string> DocumentServer::GetAnswer(std::string_view path) {
  if (!IsSafeRelativePath(path)) return nullptr;
  return Lookup(path);
}

std::shared_ptr<const std::string> DocumentServer::Lookup(std::string_view path) {
  bool cacheable = !ContainsDownload(path);
  std::string fileName = LastComponent(path);
  if (cacheable) {
    // The key is the last path component alone; a hit returns without touching the file system.
    if (std::shared_ptr<const std::string> cached = cache_.Share(fileName)) return cached;
  }
  // Paths from the start-up walk already begin with the root.
  std::string prefix = (root_.empty() ? std::string(".") : root_) + "/";
  std::string file(path);
  if (file.compare(0, prefix.size(), prefix) != 0) file = prefix + file;
  if (!UnderRoot(file)) return nullptr;
  return ReadDocument(file, fileName, cacheable);
}

std::shared_ptr<const std::string> DocumentServer::ReadDocument(const std::string& file,
                                                                std::string_view fileName,
                                                                bool cacheable) {
  std::string type = MediaType(fileName);
  if (type.empty()) return nullptr;
  std::FILE* in = std::fopen(file.c_str(), "rbe");
  if (in == nullptr) return nullptr;  // "Cannot open %s": not worth a log line per probe
  struct stat st {};
  // Asks the open file, not the path, so size and kind belong to what is read below. Directories
  // can be opened for reading too and are turned away here.
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(in);
    return nullptr;
  }
  std::string response = DocumentHeader(type, static_cast<unsigned long long>(st.st_size),
                                        cacheable, server_name_, AscTimeNow());
  std::size_t headerSize = response.size();
  // Makes room for the body behind the header, so the file is read straight into the final string.
  // A file of 10000 bytes arrives in pieces of at most 8196 and 1804.
  response.resize(headerSize + static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  std::size_t want = static_cast<std::size_t>(st.st_size);
  while (done < want) {
    std::size_t piece = want - done < kReadPiece ? want - done : kReadPiece;
    std::size_t got = std::fread(&response[headerSize + done], 1, piece, in);
    if (got == 0) break;
    done += got;
  }
  std::fclose(in);
  // The header already promises the full size, so a file that shrank or failed midway gives no
  // answer and is not cached.
  if (done < want) {
    LogText("GetFile - read failed");
    return nullptr;
  }
  auto answer = std::make_shared<const std::string>(std::move(response));
  // The cache and the caller share one string; no bytes are copied.
  if (cacheable) cache_.Add(std::string(fileName), answer);
  return answer;
}

}  // namespace nimbald
