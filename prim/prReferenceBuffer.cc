// prReferenceBuffer.cc: storage of prString texts: inline area, owned heap
// block or borrowed memory, with copy on write and the growth policy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "prim/prString.h"
#include "prim/prTextMemory.h"

// Stores a text in one of three places and changes it through methods that return the buffer to
// use from then on. A capacity_ of 0 marks borrowed memory, so every test for free room fails and
// a write first moves the text to storage of its own. A nonzero count_ means others hold the
// buffer too: a changing method then builds a new buffer, lowers count_ and returns the new one.
// Callers must therefore go on with the returned pointer. Append and Replace handle the simple
// cases in place and leave the rest to iAppend and iReplace.
char prReferenceBuffer::myNullValue = '\0';

namespace {

// True when p points into [begin, begin + size).
bool PointsInto(const char* p, const char* begin, unsigned size) {
  return p != nullptr && begin != nullptr && p >= begin && p < begin + size;
}

// The growth policy, checked against 32-bit overflow.
unsigned GrownCapacity(unsigned n) {
  // Asks for 301 bytes for n = 100 and 16385 for n = 8193: small texts triple, large ones gain a
  // fixed 8192. The result exceeds n, which leaves room for the terminator.
  return prim::CheckedCapacity(n, n <= 8192 ? 3ull * n + 1 : n + 8192ull);
}

}  // namespace

prReferenceBuffer::prReferenceBuffer(const char* text, unsigned len) : prReferenceBuffer() {
  Init(text, len);
}

prReferenceBuffer::prReferenceBuffer(const char* text, unsigned len, bool borrow, unsigned capacity)
    : prReferenceBuffer() {
  if (len == kWholeText) len = text ? static_cast<unsigned>(std::strlen(text)) : 0;
  // Takes over the caller's block as a writable buffer. SetSize later passes it to
  // prim::ReallocText, so it must come from the matching allocator. The length is cut to capacity
  // - 1 to keep the terminator inside.
  if (capacity != 0 && text != nullptr) {
    data_ = const_cast<char*>(text);
    capacity_ = capacity;
    length_ = len < capacity ? len : capacity - 1;
    data_[length_] = '\0';
  } else if (borrow) {
    data_ = const_cast<char*>(text);
    capacity_ = 0;
    length_ = text ? len : 0;
  } else {
    Init(text, len);
  }
}

prReferenceBuffer::prReferenceBuffer(const prReferenceBuffer& other) : prReferenceBuffer() {
  Init(other.data_, other.length_);
}

prReferenceBuffer& prReferenceBuffer::operator=(const prReferenceBuffer& other) {
  if (this == &other) return *this;
  // Into this very buffer, whoever else holds it: keep the count aside so
  // that the replace does not divert to a private copy.
  std::int32_t count = count_;
  // With count_ at 0 iReplace works in place and returns this, which is why its result can be
  // ignored below.
  count_ = 0;
  iReplace(other.data_, other.length_);
  count_ = count;
  return *this;
}

prReferenceBuffer::~prReferenceBuffer() {
  if (Owns()) prim::FreeText(data_);
}

void prReferenceBuffer::Init(const char* text, unsigned len) {
  if (len == kWholeText) len = text ? static_cast<unsigned>(std::strlen(text)) : 0;
  // A text of exactly kInlineSize characters already needs a block, because the terminator takes
  // one byte more. With a null text, len only reserves room.
  if (len >= kInlineSize) {
    capacity_ = prim::CheckedCapacity(len, len + 1ull);
    data_ = prim::AllocText(capacity_);
  }
  if (text != nullptr) {
    std::memcpy(data_, text, len);
    length_ = len;
  }
  data_[length_] = '\0';
}

// need includes the terminator. For borrowed text it must be at least length_ + 1, since the whole
// text is copied into the new block; any such value exceeds the capacity of 0 and forces the copy.
void prReferenceBuffer::Update(unsigned need) {
  if (need <= capacity_) return;
  unsigned n = need - 1;
  unsigned capacity = GrownCapacity(n);
  if (Owns()) {
    data_ = prim::ReallocText(data_, capacity);
  } else {
    // Inline or borrowed: move the text into a block of its own.
    char* block = prim::AllocText(capacity);
    if (data_ != nullptr) std::memcpy(block, data_, length_);
    block[length_] = '\0';
    data_ = block;
  }
  capacity_ = capacity;
}

// Call only when count_ is not 0: the caller's share of this buffer is given up here and the copy
// takes its place.
prReferenceBuffer* prReferenceBuffer::PrivateCopy() {
  prReferenceBuffer* copy = new prReferenceBuffer();
  copy->Update(length_ + 1);
  if (data_ != nullptr) std::memcpy(copy->data_, data_, length_);
  copy->length_ = length_;
  copy->data_[length_] = '\0';
  --count_;
  return copy;
}

prReferenceBuffer* prReferenceBuffer::Append(const char* text, unsigned len) {
  // The sum is 64-bit, so a huge len cannot wrap and seem to fit.
  if (text != nullptr && count_ == 0 && 1ull + length_ + len < capacity_) {
    std::memmove(data_ + length_, text, len);
    length_ += len;
    data_[length_] = '\0';
    return this;
  }
  return iAppend(text, len);
}

prReferenceBuffer* prReferenceBuffer::iAppend(const char* text, unsigned len) {
  if (len == 0) return this;
  if (count_ != 0) {
    // One new block holds the old text and the appended bytes.
    prReferenceBuffer* copy = new prReferenceBuffer();
    copy->Update(prim::CheckedCapacity(length_, 1ull + length_ + len));
    if (data_ != nullptr) std::memcpy(copy->data_, data_, length_);
    copy->length_ = length_;
    if (text != nullptr) {
      // text may lie within this buffer, which stays unchanged for its other holders.
      std::memcpy(copy->data_ + length_, text, len);
      copy->length_ += len;
    }
    copy->data_[copy->length_] = '\0';
    --count_;
    return copy;
  }
  if (length_ == 0) return iReplace(text, len);
  // The source may be this buffer's own text, which Update can move.
  bool own = PointsInto(text, data_, length_ + 1);
  // Kept as an offset because Update may free the old block, leaving text dangling.
  std::size_t offset = own ? static_cast<std::size_t>(text - data_) : 0;
  Update(prim::CheckedCapacity(length_, 1ull + length_ + len));
  if (own) text = data_ + offset;
  if (text != nullptr) {
    std::memmove(data_ + length_, text, len);
    length_ += len;
  }
  data_[length_] = '\0';
  return this;
}

prReferenceBuffer* prReferenceBuffer::Replace(char c) {
  if (count_ == 0 && capacity_ > 2) {
    data_[0] = c;
    data_[1] = '\0';
    length_ = 1;
    return this;
  }
  return iReplace(&c, 1);
}

prReferenceBuffer* prReferenceBuffer::Replace(const char* text, unsigned len) {
  if (len == kWholeText) len = text ? static_cast<unsigned>(std::strlen(text)) : 0;
  if (text != nullptr && count_ == 0 && len + 1 < capacity_) {
    if (text != data_) std::memmove(data_, text, len);
    length_ = len;
    data_[len] = '\0';
    return this;
  }
  return iReplace(text, len);
}

prReferenceBuffer* prReferenceBuffer::iReplace(const char* text, unsigned len) {
  if (len == kWholeText) len = text ? static_cast<unsigned>(std::strlen(text)) : 0;
  if (count_ != 0) {
    prReferenceBuffer* fresh = new prReferenceBuffer();
    // fresh has no other holders, so this call goes only one level deep. It copies the text before
    // this buffer's share is released.
    fresh->iReplace(text, len);
    --count_;
    return fresh;
  }
  if (len >= capacity_) {
    // The source cannot be our own text here: that is shorter than capacity.
    unsigned capacity = GrownCapacity(len);
    if (Owns()) prim::FreeText(data_);
    data_ = prim::AllocText(capacity);
    capacity_ = capacity;
  }
  if (text == nullptr) {
    length_ = 0;
  } else {
    if (text != data_) std::memmove(data_, text, len);
    length_ = len;
  }
  data_[length_] = '\0';
  return this;
}

prReferenceBuffer* prReferenceBuffer::Delete(unsigned pos, unsigned count) {
  if (pos > length_) pos = length_;
  // Compared by subtraction, as pos + count could overflow. With length 10, pos 8 and count 5,
  // count becomes 2.
  if (count > length_ - pos) count = length_ - pos;
  if (count == 0) return this;
  prReferenceBuffer* b = count_ != 0 ? PrivateCopy() : this;
  b->Update(b->length_ + 1);  // a borrowed text is copied before writing
  // The + 1 moves the terminator too: deleting 2 at position 1 of "abcdef" moves the 4 bytes of
  // "def" and its terminator, giving "adef".
  std::memmove(b->data_ + pos, b->data_ + pos + count, b->length_ - pos - count + 1);
  b->length_ -= count;
  return b;
}

// Sets the capacity to exactly n + 1, without the growth policy, and cuts a longer text to n
// characters. It can shrink a block as well as enlarge it.
prReferenceBuffer* prReferenceBuffer::SetSize(unsigned n) {
  prReferenceBuffer* b = count_ != 0 ? PrivateCopy() : this;
  unsigned capacity = prim::CheckedCapacity(n, n + 1ull);
  if (b->capacity_ == 0) {
    char* block = prim::AllocText(capacity);
    unsigned keep = b->length_ < n ? b->length_ : n;
    if (b->data_ != nullptr) std::memcpy(block, b->data_, keep);
    b->data_ = block;
    b->length_ = keep;
  } else if (b->data_ == b->inline_) {
    if (capacity > kInlineSize) {
      char* block = prim::AllocText(capacity);
      std::memcpy(block, b->data_, b->length_ + 1);
      b->data_ = block;
    }
  } else {
    b->data_ = prim::ReallocText(b->data_, capacity);
  }
  b->capacity_ = capacity;
  if (b->length_ > n) b->length_ = n;
  // Shrinking may have cut off the old terminator, so it is written again.
  b->data_[b->length_] = '\0';
  return b;
}

prReferenceBuffer* prReferenceBuffer::ReSize(unsigned n) {
  prReferenceBuffer* b = count_ != 0 ? PrivateCopy() : this;
  // Measures the length again from the bytes present. The search in a writable buffer stops at
  // capacity_ - 1, so a missing terminator can still be added; borrowed text is only read.
  if (n == kWholeText) {
    if (b->data_ == nullptr) {
      b->length_ = 0;
    } else if (b->capacity_ == 0) {
      b->length_ = static_cast<unsigned>(std::strlen(b->data_));
    } else {
      b->length_ = static_cast<unsigned>(strnlen(b->data_, b->capacity_ - 1));
      b->data_[b->length_] = '\0';
    }
    return b;
  }
  // A borrowed text is copied first: it must never be written.
  b->Update(b->length_ + 1);
  if (n >= b->capacity_) b = b->SetSize(n);
  // When the text grows, the bytes between the old length and n are not filled, so the caller has
  // to write them.
  b->length_ = n;
  b->data_[n] = '\0';
  return b;
}
