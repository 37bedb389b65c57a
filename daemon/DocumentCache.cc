// DocumentCache.cc: bucket choice and lookups.
#include "daemon/DocumentCache.h"

namespace nimbald {

// Finds finished answers by exact name inside one bucket, so the bucket only narrows the scan:
// "Index.html" and "index.html" both fall in bucket 8 yet stay separate entries.
std::size_t DocumentCache::Bucket(std::string_view name) {
  if (name.empty()) return 37;
  unsigned char c = static_cast<unsigned char>(name.front());
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0';
  return 37;
}

std::shared_ptr<const std::string> DocumentCache::Share(std::string_view name) const {
  for (const CachedDocument& d : buckets_[Bucket(name)]) {
    if (d.name == name) return d.response;
  }
  return nullptr;
}

const std::string* DocumentCache::Find(std::string_view name) const {
  for (const CachedDocument& d : buckets_[Bucket(name)]) {
    if (d.name == name) return d.response.get();
  }
  return nullptr;
}

void DocumentCache::Add(std::string name, std::string response) {
  Add(std::move(name), std::make_shared<const std::string>(std::move(response)));
}

void DocumentCache::Add(std::string name, std::shared_ptr<const std::string> response) {
  // A second answer for a known name is dropped silently; the caller gets no sign of it.
  if (Find(name) != nullptr) return;
  std::vector<CachedDocument>& bucket = buckets_[Bucket(name)];
  // Growth of the vector moves the entries but not the text, which the shared pointer owns, so
  // pointers from Find stay valid.
  bucket.push_back(CachedDocument{std::move(name), std::move(response)});
}

std::size_t DocumentCache::Count() const {
  std::size_t n = 0;
  for (const auto& b : buckets_) n += b.size();
  return n;
}

}  // namespace nimbald
