// prString.h: the byte string of the whole system, held in a reference-counted
// buffer with copy on write, and the buffer type behind it.
//
// Invariants:
//  (1) A string either has no buffer (empty; its text is prString::myNullValue)
//      or holds exactly one reference to one buffer; its text pointer always
//      equals that buffer's data.
//  (2) A buffer's count is the number of holders besides the first: 0 means
//      private. Every change is made on a private buffer (copy on write).
//  (3) Once a text is stored, data[length] is NUL; texts may hold NUL bytes.
//  (4) Capacity 0 means borrowed memory, never written and never freed.
//
// Threads: counts are plain integers. A string and every string that may
// share its buffer stay with one thread at a time; hand a string to another
// thread as a deep copy made where s lives:
// prString(static_cast<const char*>(s), s.GetSize()). A moved-from string is
// empty.
// Nothing here throws.
#ifndef NIMBAL_PRIM_PRSTRING_H
#define NIMBAL_PRIM_PRSTRING_H

#include <cstdint>

class prHandle;
class prString;

class prReferenceBuffer {
 public:
  // The length value that means "strlen of the text".
  static constexpr unsigned kWholeText = 0xFFFFFFFFu;
  // Bytes held in the object itself, counting the terminator.
  static constexpr unsigned kInlineSize = 80;

  // Empty text in the inline area, count 0.
  prReferenceBuffer() noexcept : count_(0), data_(inline_), length_(0), capacity_(kInlineSize) {
    inline_[0] = '\0';
  }
  // A copy of len bytes of text (kWholeText: strlen; null text: empty).
  prReferenceBuffer(const char* text, unsigned len);
  // capacity != 0: adopts text, a heap block from malloc of that capacity
  // (the buffer frees it). Else borrow: points at text, never writes or frees
  // it. Else copies as above.
  prReferenceBuffer(const char* text, unsigned len, bool borrow, unsigned capacity);
  prReferenceBuffer(const prReferenceBuffer& other);             // deep copy, count 0
  prReferenceBuffer& operator=(const prReferenceBuffer& other);  // copies the text
  ~prReferenceBuffer();

  void UpdateReferenceCount(int delta) { count_ += delta; }
  int GetReferenceCount() const { return count_; }
  unsigned GetSize() const { return length_; }
  unsigned GetCapacity() const { return capacity_; }
  // Never null: a buffer without data yields &myNullValue.
  char* GetPtr() { return data_ ? data_ : &myNullValue; }

  // Every change below returns the buffer to use from then on: this one, or,
  // when this one was shared, a new private copy (this one's count has then
  // been lowered by one).
  prReferenceBuffer* Append(char c) {
    // Loads before stores: a byte store may alias any field.
    std::uint32_t n = length_;
    char* d = data_;
    if (count_ == 0 && n + 2 < capacity_) {
      d[n] = c;
      d[n + 1] = '\0';
      length_ = n + 1;
      return this;
    }
    return iAppend(&c, 1);
  }
  // A null text with len != 0 reserves room for len more bytes, appends none.
  prReferenceBuffer* Append(const char* text, unsigned len);
  prReferenceBuffer* Replace(char c);
  // len kWholeText: strlen(text). A null text with len > 0 reserves room and
  // leaves the text empty.
  prReferenceBuffer* Replace(const char* text, unsigned len);
  // Removes count bytes at pos; both are clamped to the text.
  prReferenceBuffer* Delete(unsigned pos, unsigned count);
  // Capacity becomes n + 1; a longer text is cut to n bytes.
  prReferenceBuffer* SetSize(unsigned n);
  // Length becomes n (growing the capacity when needed; the new bytes are
  // whatever the block holds). n kWholeText: length = strlen(data), for use
  // after raw bytes were written through GetPtr. A borrowed buffer gets 0.
  prReferenceBuffer* ReSize(unsigned n);

  // The capacity the growth policy gives a text of n bytes that no longer
  // fits: 3n + 1 up to 8192, n + 8192 above.
  static unsigned GrowthCapacity(unsigned n) { return n <= 8192 ? 3 * n + 1 : n + 8192; }

  static char myNullValue;

 private:
  friend class prString;

  void Init(const char* text, unsigned len);
  bool Owns() const { return capacity_ != 0 && data_ != inline_; }
  // Makes room for at least need bytes (terminator included), keeping the
  // text. REQUIRES: count_ == 0.
  void Update(unsigned need);
  prReferenceBuffer* iAppend(const char* text, unsigned len);
  prReferenceBuffer* iReplace(const char* text, unsigned len);
  prReferenceBuffer* PrivateCopy();

  std::int32_t count_;
  char* data_;
  std::uint32_t length_;
  std::uint32_t capacity_;
  char inline_[kInlineSize];
};

class prString {
 public:
  static constexpr unsigned kWholeText = prReferenceBuffer::kWholeText;
  // What Index returns when the pattern does not occur.
  static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

  constexpr prString() noexcept : buffer_(nullptr), text_(&myNullValue), cursor_(kNoCursor) {}
  prString(const prString& other) noexcept
      : buffer_(other.buffer_), text_(other.text_), cursor_(kNoCursor) {
    if (buffer_) buffer_->UpdateReferenceCount(1);
  }
  prString(prString&& other) noexcept
      : buffer_(other.buffer_), text_(other.text_), cursor_(kNoCursor) {
    other.buffer_ = nullptr;
    other.text_ = &myNullValue;
    other.cursor_ = kNoCursor;
  }
  // len kWholeText: strlen(text); a null text or len 0 gives the empty string.
  prString(const char* text, unsigned len = kWholeText);
  prString(char fill, unsigned count);
  explicit prString(unsigned long number);  // decimal, "%lu"
  // Copies len bytes of the handle's memory (0: the handle's size; kWholeText:
  // up to the first NUL within it).
  prString(prHandle handle, unsigned len);
  ~prString() { DestroyBuffer(); }

  prString& operator=(const prString& other) noexcept {
    if (this != &other) {
      if (other.buffer_) other.buffer_->UpdateReferenceCount(1);
      DestroyBuffer();
      buffer_ = other.buffer_;
      text_ = other.text_;
    }
    return *this;
  }
  prString& operator=(prString&& other) noexcept {
    if (this != &other) {
      DestroyBuffer();
      buffer_ = other.buffer_;
      text_ = other.text_;
      other.buffer_ = nullptr;
      other.text_ = &myNullValue;
      other.cursor_ = kNoCursor;
    }
    return *this;
  }
  prString& operator=(const char* text);  // null: empty
  prString& operator=(char c);
  prString& operator=(unsigned long number);
  // len kWholeText: strlen(text). borrow only counts on a string without
  // buffer: it then points at text, which must outlive every copy.
  prString& Replace(const char* text, unsigned len, bool borrow);
  prString& Replace(char c);

  prString& operator+=(const prString& other);
  prString& operator+=(const char* text);  // null: nothing
  prString& operator+=(char c) { return Append(c); }
  prString& operator+=(unsigned long number);
  // len is a byte count (no strlen form).
  prString& Append(const char* text, unsigned len);
  prString& Append(char c) {
    prReferenceBuffer* b = buffer_;
    if (b) {
      // Loads before stores: a byte store may alias any field.
      std::uint32_t n = b->length_;
      char* d = b->data_;
      if (b->count_ == 0 && n + 2 < b->capacity_) {
        d[n] = c;
        d[n + 1] = '\0';
        b->length_ = n + 1;
        return *this;
      }
    }
    return AppendSlow(c);
  }

  // Inserts piece before byte pos (clamped to the length).
  prString& Ins(const prString& piece, unsigned pos);
  // Removes count bytes at pos (both clamped to the text).
  prString& Del(unsigned pos, unsigned count);
  prString& UpperCase();
  prString& LowerCase();
  prString& SetSize(unsigned n);  // capacity n + 1
  prString& ReSize(unsigned n);   // length n; kWholeText: strlen

  // Never null.
  operator const char*() const { return text_; }
  // Writable and private to this string. On a string without buffer it is the
  // shared empty text, which must not be written.
  char* GetPtr();
  // The character at index, writable. An index at or beyond the length first
  // appends one space and yields the character at the length.
  char& operator[](unsigned index);
  unsigned GetSize() const { return buffer_ ? buffer_->length_ : 0; }
  // Bytes available at the text, terminator included; 0 without buffer.
  unsigned GetCapacity() const { return buffer_ ? buffer_->capacity_ : 0; }

  // <0, 0, >0 as this string sorts before, equal to or after text; exact
  // false compares without regard to case. len kWholeText: strlen(text).
  int Compare(const char* text, unsigned len, bool exact) const;
  int Compare(const prString& other, bool exact = true) const;

  // Byte position of the first occurrence of pattern at or after from, or
  // kNotFound. Exact search stops at the first NUL of the text.
  std::uint32_t Index(const prString& pattern, unsigned from = 0, bool exact = true) const;

  // Items separated by delimiter. With ',' quotes (" or ') protect commas.
  // NextSubstring returns "" at the end, and also for an empty item.
  prString FirstSubstring(char delimiter);
  prString NextSubstring(char delimiter);
  prString& AppendSubstring(const prString& item, char delimiter);
  // These two always split at commas, whatever the delimiter.
  prString& DeleteSubstring(prString item, char delimiter);
  prString& DeleteSubstrings(prString items, char delimiter);

  static char myNullValue;

 protected:
  // Makes the buffer private (a copy when shared).
  void GetNewBuffer();
  // Releases the buffer; the string becomes empty.
  void DestroyBuffer() noexcept {
    if (!buffer_) return;
    if (buffer_->count_ > 0) {
      --buffer_->count_;
    } else {
      delete buffer_;
    }
    buffer_ = nullptr;
    text_ = &myNullValue;
  }
  prString& iAppend(const char* text, unsigned len);
  prString& iReplace(const char* text, unsigned len, bool borrow);

 private:
  prString& AppendSlow(char c);
  void Adopt(prReferenceBuffer* b) {
    buffer_ = b;
    text_ = b ? b->GetPtr() : &myNullValue;
  }

  static constexpr std::uint32_t kNoCursor = 0xFFFFFFFFu;

  prReferenceBuffer* buffer_;
  const char* text_;
  // Scanning position of NextSubstring as an offset into the text, so that a
  // change to the string can never leave it pointing at freed memory.
  std::uint32_t cursor_;
};

// The empty string returned wherever a result is empty.
extern const prString prNullString;

prString operator+(const prString& left, const prString& right);
prString operator+(const prString& left, const char* right);
prString operator+(const prString& left, char right);
prString operator+(const prString& left, unsigned long right);

// Exact (case matters); a const char* operand is read up to its NUL.
bool operator==(const prString& a, const prString& b);
bool operator!=(const prString& a, const prString& b);
bool operator<(const prString& a, const prString& b);
bool operator>(const prString& a, const prString& b);
bool operator<=(const prString& a, const prString& b);
bool operator>=(const prString& a, const prString& b);
bool operator==(const prString& a, const char* b);
bool operator!=(const prString& a, const char* b);
bool operator<(const prString& a, const char* b);
bool operator>(const prString& a, const char* b);
bool operator<=(const prString& a, const char* b);
bool operator>=(const prString& a, const char* b);
bool operator==(const char* a, const prString& b);
bool operator!=(const char* a, const prString& b);
bool operator<(const char* a, const prString& b);
bool operator>(const char* a, const prString& b);
bool operator<=(const char* a, const prString& b);
bool operator>=(const char* a, const prString& b);

#endif  // NIMBAL_PRIM_PRSTRING_H
