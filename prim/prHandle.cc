// prHandle.cc: movable memory blocks over malloc or the nm_core manager.
#include "prim/prHandle.h"

#include <cstdlib>
#include <cstring>

// Offers one interface to two kinds of memory, plain heap blocks and manager handles reached
// through the core_ calls. The value of handle_ picks the path in each operation, so blocks of
// both kinds can exist side by side; UseMM only decides what the sizing constructor allocates.
// Release frees the memory but leaves the fields as they were, so assignment clears them itself
// before it copies.
std::uint32_t prHandle::default_category_ = 31;
std::uint32_t prHandle::default_type_ = 2;
bool prHandle::use_mm_ = false;
bool prHandle::null_delete_ = false;

namespace {
constexpr std::uint32_t kBuiltInCategory = 31;
constexpr std::uint32_t kBuiltInType = 2;
}  // namespace

void prHandle::SetDefaults(std::uint32_t category, std::uint32_t type) {
  default_category_ = category == kDefault ? kBuiltInCategory : category;
  default_type_ = type == kDefault ? kBuiltInType : type;
}

void prHandle::UseMM(bool use) { use_mm_ = use; }
bool prHandle::UsingMM() { return use_mm_; }
void prHandle::NullDelete() { null_delete_ = true; }
void prHandle::Debug(std::uint32_t a, std::uint32_t b) { core_HandleDebug(a, b); }

prHandle::prHandle(bool owns, std::uint32_t size, std::uint32_t category, std::uint32_t type)
    : prHandle() {
  owns_ = owns;
  if (size == 0) return;
  if (use_mm_) {
    handle_ = core_HandleAlloc(size, type == kDefault ? default_type_ : type,
                               category == kDefault ? default_category_ : category);
    return;
  }
  // The block starts zeroed, and Resize keeps to that for the bytes it adds.
  pointer_ = std::calloc(size, 1);
  if (pointer_ != nullptr) {
    handle_ = kPlainBlock;
    plain_size_ = size;
  }
}

prHandle::prHandle(const prHandle& other) : prHandle() { CopyFrom(other); }

prHandle& prHandle::operator=(const prHandle& other) {
  // Without this check, Release would free the very block that CopyFrom is about to read.
  if (this == &other) return *this;
  Release();
  handle_ = 0;
  pointer_ = nullptr;
  plain_size_ = 0;
  CopyFrom(other);
  return *this;
}

prHandle::~prHandle() { Release(); }

void prHandle::CopyFrom(const prHandle& other) {
  owns_ = other.owns_;
  if (!other.owns_ || other.handle_ == 0) {
    handle_ = other.handle_;
    pointer_ = other.pointer_;
    plain_size_ = other.plain_size_;
    return;
  }
  if (other.handle_ == kPlainBlock) {
    // Each owner frees its own block: sharing one would free it twice.
    void* copy = std::malloc(other.plain_size_ ? other.plain_size_ : 1);
    // Both callers start from cleared fields, so a failed allocation leaves this copy without
    // memory instead of sharing the other's block.
    if (copy == nullptr) return;
    std::memcpy(copy, other.pointer_, other.plain_size_);
    handle_ = kPlainBlock;
    pointer_ = copy;
    plain_size_ = other.plain_size_;
    return;
  }
  // pointer_ stays null here; the copy gets its own address at its first Lock.
  handle_ = core_HandleDup(other.handle_);
}

void prHandle::Release() {
  if (!owns_ || null_delete_ || handle_ == 0) return;
  if (handle_ == kPlainBlock) {
    std::free(pointer_);
  } else {
    core_HandleFree(handle_);
  }
}

void* prHandle::Lock() {
  if (handle_ == 0) return nullptr;
  if (handle_ != kPlainBlock) pointer_ = core_HandleLock(handle_);
  return pointer_;
}

void prHandle::Unlock() {
  if (handle_ == 0 || handle_ == kPlainBlock || null_delete_) return;
  core_HandleUnlock(handle_);
}

bool prHandle::Resize(std::uint32_t size) {
  if (handle_ == kPlainBlock) {
    // realloc with size 0 may free the block and return null, which would look like a failure, so
    // one byte is kept while plain_size_ becomes 0.
    void* grown = std::realloc(pointer_, size ? size : 1);
    if (grown == nullptr) return false;
    if (size > plain_size_) {
      // Growing from 4 to 10 bytes clears the 6 bytes from offset 4.
      std::memset(static_cast<char*>(grown) + plain_size_, 0, size - plain_size_);
    }
    pointer_ = grown;
    plain_size_ = size;
    return true;
  }
  if (handle_ == 0) {
    handle_ = core_HandleAlloc(size, default_type_, default_category_);
    return handle_ != 0;
  }
  core_HandleId resized = core_HandleResize(handle_, size);
  if (resized == 0) return false;
  handle_ = resized;
  return true;
}

std::uint32_t prHandle::GetSize() const {
  if (handle_ == 0) return 0;
  if (handle_ == kPlainBlock) return plain_size_;
  return core_HandleSize(handle_);
}
