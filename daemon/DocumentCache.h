// DocumentCache.h: complete answers for static documents, kept by file name.
// Invariants:
//  (1) 39 buckets, chosen by the first byte of the name (letters case-blind,
//      digits share the buckets of A..J, anything else bucket 37).
//  (2) the cache only grows; the first answer stored under a name stays.
// Not locked: callers hold io_mutex (ThreadList.h) around every call.
#ifndef DAEMON_DOCUMENTCACHE_H
#define DAEMON_DOCUMENTCACHE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbald {

struct CachedDocument {
  std::string name;                             // last path component
  std::shared_ptr<const std::string> response;  // the whole answer, header and bytes
};

class DocumentCache {
 public:
  static constexpr std::size_t kBuckets = 39;

  DocumentCache() : buckets_(kBuckets) {}

  static std::size_t Bucket(std::string_view name);

  // The stored answer for `name`, or null. Borrowed until the cache dies.
  const std::string* Find(std::string_view name) const;
  // The stored answer for `name`, or null; shared, so that it can be sent
  // after the caller has let go of io_mutex. Stored answers never change.
  std::shared_ptr<const std::string> Share(std::string_view name) const;
  // Stores unless the name is already present.
  void Add(std::string name, std::string response);
  void Add(std::string name, std::shared_ptr<const std::string> response);
  std::size_t Count() const;

 private:
  std::vector<std::vector<CachedDocument>> buckets_;
};

}  // namespace nimbald

#endif
