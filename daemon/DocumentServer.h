// DocumentServer.h: the daemon's environment and settings, its media types and
// the static documents it answers itself.
//
// Invariants:
//  (1) a document is read only from below the document root: a path with
//      "..", a backslash, a NUL or a leading "/" is refused, and the resolved
//      file must lie under the root's resolved path.
//  (2) answers for paths containing "download" (any case) are read on every
//      request and never cached; every other answer is cached by file name.
//  (3) GetFile and GetAnswer touch the cache: callers hold io_mutex
//      (ThreadList.h). GetFile returns a copy the caller owns; GetAnswer shares
//      the cached answer, which never changes, so that it may be sent after
//      the mutex is let go without copying it.
#ifndef DAEMON_DOCUMENTSERVER_H
#define DAEMON_DOCUMENTSERVER_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coreapi/core_Config.h"
#include "coreapi/core_Environment.h"
#include "daemon/DocumentCache.h"
#include "weblib/FileHelpers.h"

namespace nimbald {

class DocumentServer : public FileVisitor {
 public:
  DocumentServer();
  ~DocumentServer() override;

  // Opens "nimbald.cfg" (and "qxcore.err") in the current directory, loads the
  // media types named by www.media_types and pre-loads the cache from
  // www.htdocs_directory. Missing files leave empty tables.
  void Load();

  // The answer for a path (the URL without its leading "/"), or nothing when
  // there is no such document. REQUIRES: io_mutex held.
  std::optional<std::string> GetFile(std::string_view path);
  // The same answer, shared; null when there is no such document.
  // REQUIRES: io_mutex held.
  std::shared_ptr<const std::string> GetAnswer(std::string_view path);

  // Media type for a file name's extension; empty when none is known.
  std::string MediaType(std::string_view fileName) const;

  // The walk of the document root: caches `path` when it qualifies.
  void handle(const char* path) override;

  // Settings from the loaded configuration, with a default at every read.
  std::string Setting(const char* name, const char* dflt) const;
  long Setting(const char* name, long dflt) const;

  // The loaded configuration. REQUIRES: Load() has run.
  const core_Config& Settings() const { return *environment_->GetConfiguration(); }

  const std::string& ServerName() const { return server_name_; }
  const std::string& DocumentRoot() const { return root_; }
  std::size_t CachedCount() const { return cache_.Count(); }

  // The document server's own log: "LOG: %s\n" on standard error.
  virtual void LogText(const char* text);

  // True when `path` may name a document under the root (invariant 1, the
  // textual half).
  static bool IsSafeRelativePath(std::string_view path);

 protected:
  std::string server_name_ = "Nimbal-4.1";

 private:
  // GetFile without the textual test: `path` is a request path that passed
  // it, or one the start-up walk found under the root.
  std::shared_ptr<const std::string> Lookup(std::string_view path);
  std::shared_ptr<const std::string> ReadDocument(const std::string& file,
                                                  std::string_view fileName, bool cacheable);
  bool UnderRoot(const std::string& file) const;

  std::unique_ptr<core_Environment> environment_;
  core_Config media_types_;
  std::string root_;       // as configured
  std::string real_root_;  // resolved, no trailing "/"
  DocumentCache cache_;
};

}  // namespace nimbald

#endif
