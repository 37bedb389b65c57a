// prString.cc: the string operations over prReferenceBuffer.
#include "prim/prString.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "prim/prHandle.h"
#include "prim/prTextMemory.h"

// Implements the string operations on top of a reference-counted buffer. A change goes to the
// buffer's own method, which returns the buffer to use from then on, and Adopt stores that result
// and refreshes the text pointer with it. Adopt neither counts nor releases a reference, so code
// that shares a buffer raises its count first. In-place writers go through GetNewBuffer, so that
// strings sharing the buffer do not see the change. The substring functions keep their place
// between calls in cursor_, an offset into the text.
char prString::myNullValue = '\0';
// Constant initialization makes this usable from the constructors of other static objects,
// whatever order they run in.
constinit const prString prNullString;

namespace {

// A null text counts as 0 bytes only with kWholeText; with an explicit len the number is passed on
// unchanged.
unsigned TextLength(const char* text, unsigned len) {
  if (len != prString::kWholeText) return len;
  return text ? static_cast<unsigned>(std::strlen(text)) : 0;
}

// Case-blind byte comparison over exactly n bytes (NUL bytes included).
int MemICmp(const char* a, const char* b, unsigned n) {
  // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (unsigned i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return 0;
}

// A new buffer, or null when not even that could be allocated (the string
// then stays empty).
prReferenceBuffer* NewBuffer() { return new (std::nothrow) prReferenceBuffer(); }

// The largest 64-bit value has 20 digits, so 24 bytes hold any number with its NUL and the result
// is never cut.
int FormatNumber(char (&out)[24], unsigned long number) {
  return std::snprintf(out, sizeof out, "%lu", number);
}

}  // namespace

// The delegated constructor sets the empty state first, so the early return leaves a valid string
// without a buffer.
prString::prString(const char* text, unsigned len) : prString() {
  len = TextLength(text, len);
  if (len == 0) return;
  prReferenceBuffer* b = NewBuffer();
  if (b) b->Init(text, len);
  Adopt(b);
}

prString::prString(char fill, unsigned count) : prString() {
  if (count == 0) return;
  prReferenceBuffer* b = NewBuffer();
  if (!b) return;
  // The sum is made in 64 bits, so a count of 0xFFFFFFFF cannot wrap to 0; CheckedCapacity ends
  // the process instead. A new buffer has only its 80 inline bytes: a count of 100 needs 101, so
  // room must be made before memset.
  b->Update(prim::CheckedCapacity(count, count + 1ull));
  std::memset(b->data_, static_cast<unsigned char>(fill), count);
  b->length_ = count;
  b->data_[count] = '\0';
  // Adopt comes last because Update may have moved the data, and Adopt takes the text pointer from
  // it.
  Adopt(b);
}

prString::prString(unsigned long number) : prString() {
  char digits[24];
  int n = FormatNumber(digits, number);
  prReferenceBuffer* b = NewBuffer();
  if (b) b->Init(digits, static_cast<unsigned>(n));
  Adopt(b);
}

prString::prString(prHandle handle, unsigned len) : prString() {
  const char* bytes = static_cast<const char*>(handle.Lock());
  if (bytes == nullptr) return;
  unsigned size = handle.GetSize();
  if (len == 0) {
    len = size;
  } else if (len == kWholeText) {
    // The search for a NUL is bounded by the block's size, since the memory need not hold one.
    len = static_cast<unsigned>(size ? strnlen(bytes, size) : 0);
  } else if (size != 0 && len > size) {
    len = size;  // never read past the block
  }
  if (len != 0) {
    prReferenceBuffer* b = NewBuffer();
    if (b) b->Init(bytes, len);
    Adopt(b);
  }
  // The lock is held until Init has copied the bytes.
  handle.Unlock();
}

prString& prString::operator=(const char* text) {
  // Null releases the buffer, while "" goes through iReplace and keeps a buffer the string already
  // has.
  if (text == nullptr) {
    DestroyBuffer();
    return *this;
  }
  return iReplace(text, kWholeText, false);
}

prString& prString::operator=(char c) { return Replace(c); }

prString& prString::operator=(unsigned long number) {
  char digits[24];
  int n = FormatNumber(digits, number);
  return iReplace(digits, static_cast<unsigned>(n), false);
}

prString& prString::Replace(const char* text, unsigned len, bool borrow) {
  return iReplace(text, len, borrow);
}

prString& prString::Replace(char c) {
  if (buffer_) {
    Adopt(buffer_->Replace(c));
    return *this;
  }
  return iReplace(&c, 1, false);
}

// With a buffer present the text is handed to it and borrow is ignored. Without one, an empty text
// allocates nothing, and a failed allocation makes Adopt store null, which is the empty string.
prString& prString::iReplace(const char* text, unsigned len, bool borrow) {
  len = TextLength(text, len);
  if (buffer_) {
    Adopt(buffer_->Replace(text, len));
    return *this;
  }
  if (len == 0) return *this;
  prReferenceBuffer* b = new (std::nothrow) prReferenceBuffer(text, len, borrow, 0);
  Adopt(b);
  return *this;
}

prString& prString::operator+=(const prString& other) {
  if (buffer_ && buffer_->length_ != 0) return iAppend(other.text_, other.GetSize());
  // Without this test DestroyBuffer would also clear other.buffer_, as both are the same object,
  // and an empty buffer would be lost without being freed.
  if (this == &other) return *this;
  // Appending to an empty string costs no copy: share the other's buffer.
  if (other.buffer_) other.buffer_->UpdateReferenceCount(1);
  // This string may still hold a buffer of length 0, for instance after Del removed everything;
  // Adopt would overwrite the pointer without giving that reference back.
  DestroyBuffer();
  Adopt(other.buffer_);
  return *this;
}

prString& prString::operator+=(const char* text) {
  if (text == nullptr) return *this;
  return iAppend(text, static_cast<unsigned>(std::strlen(text)));
}

prString& prString::operator+=(unsigned long number) {
  char digits[24];
  int n = FormatNumber(digits, number);
  return iAppend(digits, static_cast<unsigned>(n));
}

prString& prString::Append(const char* text, unsigned len) { return iAppend(text, len); }

prString& prString::iAppend(const char* text, unsigned len) {
  if (buffer_) {
    Adopt(buffer_->Append(text, len));
    return *this;
  }
  if (len == 0) return *this;
  prReferenceBuffer* b = NewBuffer();
  // Append may return a different buffer, so its result replaces b.
  if (b) b = b->Append(text, len);
  Adopt(b);
  return *this;
}

// Taken when the inline Append(char) finds no buffer, a shared one, or too little room. With the
// 80 inline bytes the fast path serves lengths up to 77; at 78 the test 78 + 2 < 80 fails and the
// call lands here.
prString& prString::AppendSlow(char c) {
  if (!buffer_) {
    prReferenceBuffer* b = NewBuffer();
    if (b) b = b->Append(c);
    Adopt(b);
    return *this;
  }
  Adopt(buffer_->Append(c));
  return *this;
}

prString& prString::Ins(const prString& piece, unsigned pos) {
  // An empty string has one place to insert at, so pos is ignored and the piece's buffer is shared
  // instead of copied.
  if (!buffer_) {
    if (piece.buffer_) piece.buffer_->UpdateReferenceCount(1);
    Adopt(piece.buffer_);
    return *this;
  }
  unsigned length = buffer_->length_;
  unsigned add = piece.GetSize();
  if (pos > length) pos = length;
  if (add == 0) return *this;
  // The leading 0ull makes the sum 64 bits wide, so two long texts cannot wrap to a small total.
  unsigned total = prim::CheckedCapacity(length, 0ull + length + add);
  // A scratch block: the piece may be this very string.
  std::unique_ptr<char[]> scratch(new char[total]);
  // Head, piece, tail: "XY" into "abcd" at 1 copies 1, 2 and 3 bytes and gives "aXYbcd". The
  // scratch block has no terminator, so Replace must get the explicit total.
  std::memcpy(scratch.get(), text_, pos);
  std::memcpy(scratch.get() + pos, piece.text_, add);
  std::memcpy(scratch.get() + pos + add, text_ + pos, length - pos);
  Adopt(buffer_->Replace(scratch.get(), total));
  return *this;
}

prString& prString::Del(unsigned pos, unsigned count) {
  if (buffer_) Adopt(buffer_->Delete(pos, count));
  return *this;
}

prString& prString::UpperCase() {
  // Needed before the write below, or each string sharing this buffer would change case too. The
  // length stays the same, as bytes are mapped one for one.
  GetNewBuffer();
  if (!buffer_) return *this;
  char* p = buffer_->data_;
  for (unsigned i = 0; i < buffer_->length_; ++i) {
    p[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[i])));
  }
  return *this;
}

prString& prString::LowerCase() {
  GetNewBuffer();
  if (!buffer_) return *this;
  char* p = buffer_->data_;
  for (unsigned i = 0; i < buffer_->length_; ++i) {
    p[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
  }
  return *this;
}

prString& prString::SetSize(unsigned n) {
  if (!buffer_) {
    Adopt(NewBuffer());
    if (!buffer_) return *this;
  }
  Adopt(buffer_->SetSize(n));
  return *this;
}

prString& prString::ReSize(unsigned n) {
  if (!buffer_) {
    Adopt(NewBuffer());
    return *this;
  }
  Adopt(buffer_->ReSize(n));
  return *this;
}

void prString::GetNewBuffer() {
  if (!buffer_) return;
  // PrivateCopy gives up this string's share and returns a buffer of its own. Testing the count
  // first also ensures that Update below runs with count 0, as it requires.
  if (buffer_->count_ != 0) {
    Adopt(buffer_->PrivateCopy());
  } else if (buffer_->capacity_ == 0) {
    // Borrowed memory is never written: take a copy of our own first.
    buffer_->Update(buffer_->length_ + 1);
    // The buffer is the same but its data has moved, so text_ must be set again.
    Adopt(buffer_);
  }
}

// The buffer is private at the time of the call only: a copy of the string made later shares it,
// and writes through an old pointer would show in that copy.
char* prString::GetPtr() {
  GetNewBuffer();
  return buffer_ ? buffer_->data_ : &myNullValue;
}

char& prString::operator[](unsigned index) {
  GetNewBuffer();
  unsigned length = GetSize();
  if (!buffer_ || index >= length) {
    Append(' ');
    if (!buffer_) {
      // Out of memory for even a buffer object: never hand out the shared
      // empty text for writing.
      static thread_local char scratch;
      scratch = ' ';
      return scratch;
    }
    // The length was read before the append, so it is the position of the new space: index 10 on
    // "abc" gives "abc " and yields position 3.
    index = length;
  }
  return buffer_->data_[index];
}

int prString::Compare(const char* text, unsigned len, bool exact) const {
  len = TextLength(text, len);
  if (text == nullptr) len = 0;
  if (!buffer_) return len == 0 ? 0 : -1;
  unsigned length = buffer_->length_;
  unsigned n = length < len ? length : len;
  // The common part decides first; if it is equal the shorter text sorts first, so "abc" comes
  // before "abcd". Callers may rely on the sign only, not on -1 or 1.
  int r = n == 0 ? 0 : exact ? std::memcmp(text_, text, n) : MemICmp(text_, text, n);
  if (r != 0) return r;
  if (length < len) return -1;
  return length > len ? 1 : 0;
}

int prString::Compare(const prString& other, bool exact) const {
  return Compare(other.text_, other.GetSize(), exact);
}

std::uint32_t prString::Index(const prString& pattern, unsigned from, bool exact) const {
  unsigned length = GetSize();
  unsigned plen = pattern.GetSize();
  if (!buffer_ || from > length || plen == 0) return kNotFound;
  if (exact) {
    // strstr also ends the pattern at its first NUL, whereas the case-blind loop below compares
    // all plen bytes, NULs included.
    const char* hit = std::strstr(text_ + from, pattern.text_);
    return hit ? static_cast<std::uint32_t>(hit - text_) : kNotFound;
  }
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text_);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern.text_);
  // Since from <= length, length - i cannot wrap, and i + plen, which could overflow, is avoided.
  // With length 5 and plen 2 the last start tried is 3.
  for (unsigned i = from; length - i >= plen; ++i) {
    unsigned j = 0;
    while (j < plen && std::toupper(t[i + j]) == std::toupper(p[j])) ++j;
    if (j == plen) return i;
  }
  return kNotFound;
}

prString prString::FirstSubstring(char delimiter) {
  cursor_ = kNoCursor;
  return NextSubstring(delimiter);
}

// Returns the bytes from cursor_ up to the next delimiter and moves the cursor behind it. With ','
// the text a,'b,c',d yields a, then 'b,c' with its quotes, then d, leaving the cursor at 2, 8 and
// 9. An unclosed quote runs to the end of the text.
prString prString::NextSubstring(char delimiter) {
  unsigned length = GetSize();
  if (cursor_ == kNoCursor) {
    cursor_ = 0;
  } else if (length == 0) {
    return prString();
  }
  // The string may have become shorter since the last call, so the saved offset is clamped.
  unsigned pos = cursor_ < length ? cursor_ : length;
  unsigned start = pos;
  bool quoted = false;
  while (pos < length && text_[pos] != '\0') {
    char c = text_[pos];
    if (delimiter == ',' && (c == '"' || c == '\'')) {
      quoted = !quoted;  // one flag: either quote closes what the other opened
    } else if (c == delimiter && !quoted) {
      break;
    }
    ++pos;
  }
  // Past the delimiter, or on the terminator for good.
  cursor_ = pos < length && text_[pos] == delimiter ? pos + 1 : pos;
  return prString(text_ + start, pos - start);
}

prString& prString::AppendSubstring(const prString& item, char delimiter) {
  // No delimiter goes before the first item, so a list built this way has no leading one.
  if (GetSize() != 0) Append(delimiter);
  return *this += item;
}

prString& prString::DeleteSubstring(prString item, char /*delimiter*/) {
  // Always comma-separated: the delimiter is accepted for the callers' sake.
  unsigned saved = cursor_;
  unsigned start = 0;
  for (prString next = FirstSubstring(','); next.GetSize() != 0; next = NextSubstring(',')) {
    unsigned size = next.GetSize();
    if (next.Compare(item, true) == 0) {
      // Removing b from a,b,c has start 2 and size 1 with a comma behind, so two bytes go and a,c
      // remains. Removing c has start 4 and no comma behind, so two bytes go from 3 and a,b
      // remains.
      bool comma_after = start + size < GetSize() && text_[start + size] == ',';
      if (comma_after) {
        Del(start, size + 1);
      } else if (start > 0) {
        Del(start - 1, size + 1);  // the last item takes the comma before it
      } else {
        Del(start, size);
      }
      break;
    }
    // The cursor now stands behind the delimiter, which is where the next item begins.
    start = cursor_;
  }
  cursor_ = saved;
  return *this;
}

// items is a copy with its own cursor, so its scan is not disturbed when DeleteSubstring changes
// this string, even if the caller passed this very string.
prString& prString::DeleteSubstrings(prString items, char delimiter) {
  for (prString next = items.FirstSubstring(','); next.GetSize() != 0;
       next = items.NextSubstring(',')) {
    DeleteSubstring(next, delimiter);
  }
  return *this;
}

// The copy shares left's buffer; += then moves result to a private one, so left stays unchanged.
prString operator+(const prString& left, const prString& right) {
  prString result(left);
  result += right;
  return result;
}

prString operator+(const prString& left, const char* right) {
  prString result(left);
  result += right;
  return result;
}

prString operator+(const prString& left, char right) {
  prString result(left);
  result += right;
  return result;
}

prString operator+(const prString& left, unsigned long right) {
  prString result(left);
  result += right;
  return result;
}

bool operator==(const prString& a, const prString& b) { return a.Compare(b, true) == 0; }
bool operator!=(const prString& a, const prString& b) { return a.Compare(b, true) != 0; }
bool operator<(const prString& a, const prString& b) { return a.Compare(b, true) < 0; }
bool operator>(const prString& a, const prString& b) { return a.Compare(b, true) > 0; }
bool operator<=(const prString& a, const prString& b) { return a.Compare(b, true) <= 0; }
bool operator>=(const prString& a, const prString& b) { return a.Compare(b, true) >= 0; }

namespace {
// A null b compares as an empty text.
int CompareText(const prString& a, const char* b) {
  return a.Compare(b, prString::kWholeText, true);
}
}  // namespace

bool operator==(const prString& a, const char* b) { return CompareText(a, b) == 0; }
bool operator!=(const prString& a, const char* b) { return CompareText(a, b) != 0; }
bool operator<(const prString& a, const char* b) { return CompareText(a, b) < 0; }
bool operator>(const prString& a, const char* b) { return CompareText(a, b) > 0; }
bool operator<=(const prString& a, const char* b) { return CompareText(a, b) <= 0; }
bool operator>=(const prString& a, const char* b) { return CompareText(a, b) >= 0; }
bool operator==(const char* a, const prString& b) { return CompareText(b, a) == 0; }
bool operator!=(const char* a, const prString& b) { return CompareText(b, a) != 0; }
// The operands are swapped for CompareText, so the sense of the test is turned round: a < b holds
// when b sorts after a.
bool operator<(const char* a, const prString& b) { return CompareText(b, a) > 0; }
bool operator>(const char* a, const prString& b) { return CompareText(b, a) < 0; }
bool operator<=(const char* a, const prString& b) { return CompareText(b, a) >= 0; }
bool operator>=(const char* a, const prString& b) { return CompareText(b, a) <= 0; }
