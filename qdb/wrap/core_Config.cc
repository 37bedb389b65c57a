// core_Config.cc: the store behind core_Config.h.
// Invariants:
//  (1) index_ holds one slot for each live item and none for a deleted one;
//      a slot's hash is the item's hash_, its position the item's index in
//      items_; index_ is at most half full;
//  (2) live_ counts the items not deleted; tombstones stay in items_ until a
//      compaction, which keeps cursor_ on the same item and rebuilds index_;
//  (3) defaults_ counts the live items whose name begins "default.".
#include "coreapi/core_Config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "coreapi/core_Handle.h"
#include "prim/prString.h"

namespace {

constexpr std::string_view kDefaultPrefix = "default.";

inline std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The last n < 8 bytes, zero-padded (the same bytes in the same places as
// Load8 would give on this machine).
inline std::uint64_t LoadTail(const char* p, std::size_t n) {
  unsigned char bytes[8] = {};
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(p[i]);
  return Load8(reinterpret_cast<const char*>(bytes));
}

// ASCII upper-case letters of the eight bytes of w made lower-case, all at
// once: a byte gets 0x20 when it lies in 'A'..'Z'.
inline std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t low = w & kLow7;
  std::uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3Full;  // high bit when >= 'A'
  std::uint64_t aboveZ = low + 0x2525252525252525ull;    // high bit when > 'Z'
  std::uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
  return w | (upper >> 2);
}

inline std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Hash of the case-folded bytes, eight at a time. For a name of eight bytes
// or more the partial last word is read as the word that ends the name,
// shifted to keep only the bytes not hashed yet.
inline std::uint32_t FoldedHash(const char* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  const std::size_t tail = n % 8;
  const bool longName = n >= 8;
  const char* end = p + n;
  for (; n >= 8; p += 8, n -= 8) h = (h ^ FoldWord(Load8(p))) * 0x100000001B3ull + (h >> 29);
  if (tail > 0) {
    std::uint64_t last = longName ? Load8(end - 8) >> (8 * (8 - tail)) : LoadTail(p, tail);
    h = (h ^ FoldWord(last)) * 0x100000001B3ull + (h >> 29);
  }
  return static_cast<std::uint32_t>(Mix(h));
}

inline bool SameFolded(const char* a, const char* b, std::size_t n) {
  if (std::memcmp(a, b, n) == 0) return true;  // the usual case: same spelling
  if (n < 8) return FoldWord(LoadTail(a, n)) == FoldWord(LoadTail(b, n));
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    if (FoldWord(Load8(a + i)) != FoldWord(Load8(b + i))) return false;
  }
  return FoldWord(Load8(a + n - 8)) == FoldWord(Load8(b + n - 8));
}

bool IsDefaultName(std::string_view name) {
  return name.size() > kDefaultPrefix.size() &&
         SameFolded(name.data(), kDefaultPrefix.data(), kDefaultPrefix.size());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value that begins with a double quote loses it, and a final one too.
std::string_view Unquote(std::string_view v) {
  if (v.empty() || v.front() != '"') return v;
  v.remove_prefix(1);
  if (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

// Shared by both ResolveTagValue forms: the name and value pieces, and the
// return position.
const char* SplitTag(const char* text, char separator, std::string_view& name,
                     std::string_view& value) {
  name = {};
  value = {};
  if (text == nullptr || *text == '\0') return nullptr;
  const char* end = separator != '\0' ? std::strchr(text, separator) : nullptr;
  std::size_t length = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
  std::string_view piece(text, length);
  std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) {
    name = piece;
  } else {
    name = piece.substr(0, eq);
    value = Unquote(piece.substr(eq + 1));
  }
  return end ? end + 1 : text + length;
}

}  // namespace

core_Config::core_Config() = default;

core_Config::core_Config(const core_Config& other) { CopyFrom(other); }

core_Config& core_Config::operator=(const core_Config& other) {
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

core_Config::~core_Config() = default;

void core_Config::Clear() {
  index_.clear();
  items_.clear();
  live_ = 0;
  defaults_ = 0;
  cursor_ = 0;
}

void core_Config::CopyFrom(const core_Config& other) {
  tryDefault_ = other.tryDefault_;
  items_.reserve(other.live_);
  for (const auto& item : other.items_) {
    if (!item->deleted_) Insert(item->name_, item->value_);
  }
}

long core_Config::Find(const char* name, std::size_t length, std::uint32_t hash) const {
  if (index_.empty()) return -1;
  std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot slot = index_[i];
    if (slot == 0) return -1;
    if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
    std::size_t position = static_cast<std::uint32_t>(slot) - 1;
    const std::string& stored = items_[position]->name_;
    if (stored.size() == length && SameFolded(stored.data(), name, length)) {
      return static_cast<long>(position);
    }
  }
}

void core_Config::AddSlot(std::uint32_t hash, std::size_t position) {
  std::size_t mask = index_.size() - 1;
  std::size_t i = hash & mask;
  while (index_[i] != 0) i = (i + 1) & mask;
  index_[i] = (static_cast<Slot>(hash) << 32) | static_cast<Slot>(position + 1);
}

// Empties a slot and moves later slots of the same probe run back, so that
// no probe ever stops early at the hole.
void core_Config::RemoveSlot(std::size_t hole) {
  std::size_t mask = index_.size() - 1;
  for (std::size_t j = (hole + 1) & mask; index_[j] != 0; j = (j + 1) & mask) {
    std::size_t home = static_cast<std::uint32_t>(index_[j] >> 32) & mask;
    // Move j into the hole when its home does not lie in (hole, j].
    bool inRun = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!inRun) {
      index_[hole] = index_[j];
      hole = j;
    }
  }
  index_[hole] = 0;
}

void core_Config::Rehash(std::size_t capacity) {
  index_.assign(capacity, 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i]->deleted_) AddSlot(items_[i]->hash_, i);
  }
}

// The stored value of name, with the default fallback when allowed.
const char* core_Config::Lookup(const char* name, bool* found) const {
  *found = false;
  if (name == nullptr) return nullptr;
  std::size_t length = std::strlen(name);
  long at = Find(name, length, FoldedHash(name, length));
  const core_ConfigItem* item = at < 0 ? nullptr : items_[static_cast<std::size_t>(at)].get();
  if (item && !item->value_.empty()) {
    *found = true;
    return item->value_.c_str();
  }
  if (tryDefault_ && defaults_ > 0) {
    std::string key;
    key.reserve(kDefaultPrefix.size() + length);
    key.append(kDefaultPrefix).append(name, length);
    long fallback = Find(key.data(), key.size(), FoldedHash(key.data(), key.size()));
    if (fallback >= 0) {
      *found = true;
      return items_[static_cast<std::size_t>(fallback)]->value_.c_str();
    }
  }
  if (item) {
    *found = true;
    return item->value_.c_str();
  }
  return nullptr;
}

const char* core_Config::GetItem(const char* name, const char* dflt) const {
  bool found;
  const char* value = Lookup(name, &found);
  return found ? value : dflt;
}

long core_Config::GetItem(const char* name, long dflt) const {
  bool found;
  const char* value = Lookup(name, &found);
  if (!found) return dflt;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(value, &end, 10);
  if (end == value) return dflt;
  return number;  // out of range: clamped to LONG_MIN / LONG_MAX
}

const char* core_Config::GetItem(const char* name) const {
  if (name == nullptr) return nullptr;
  std::size_t length = std::strlen(name);
  long at = Find(name, length, FoldedHash(name, length));
  return at < 0 ? nullptr : items_[static_cast<std::size_t>(at)]->value_.c_str();
}

bool core_Config::Insert(std::string_view name, std::string_view value, bool replace) {
  std::uint32_t hash = FoldedHash(name.data(), name.size());
  long at = Find(name.data(), name.size(), hash);
  if (at >= 0) {
    if (!replace) return false;
    // Replace in place; copy first, value may point into the old text.
    std::string copy(value);
    items_[static_cast<std::size_t>(at)]->value_.swap(copy);
    return false;
  }
  if (items_.size() >= 64 && items_.size() >= 2 * live_) Compact();
  if ((live_ + 1) * 2 > index_.size()) Rehash(index_.empty() ? 16 : index_.size() * 2);
  auto item = std::make_unique<core_ConfigItem>();
  item->name_.assign(name);
  item->value_.assign(value);
  item->hash_ = hash;
  if (IsDefaultName(name)) ++defaults_;
  AddSlot(hash, items_.size());
  items_.push_back(std::move(item));
  ++live_;
  return true;
}

bool core_Config::StoreNewItem(std::string_view name, std::string_view value) {
  return Insert(name, value, false);
}

void core_Config::StoreItem(const char* name, const char* value) {
  if (name == nullptr) return;
  Insert(name, value ? std::string_view(value) : std::string_view());
}

void core_Config::StoreItem(const char* name, std::string_view value) {
  if (name == nullptr) return;
  Insert(name, value);
}

void core_Config::StoreItem(const char* name, long value) {
  if (name == nullptr) return;
  Insert(name, std::to_string(value));
}

bool core_Config::DeleteItem(const char* name) {
  if (name == nullptr || index_.empty()) return false;
  std::size_t length = std::strlen(name);
  std::uint32_t hash = FoldedHash(name, length);
  long at = Find(name, length, hash);
  if (at < 0) return false;
  core_ConfigItem* item = items_[static_cast<std::size_t>(at)].get();
  std::size_t mask = index_.size() - 1;
  std::size_t slot = hash & mask;
  while (static_cast<std::uint32_t>(index_[slot]) != static_cast<std::uint32_t>(at + 1)) {
    slot = (slot + 1) & mask;
  }
  RemoveSlot(slot);
  if (IsDefaultName(item->name_)) --defaults_;
  item->deleted_ = true;
  // Release the texts now: a deleted item's pointers are no longer valid.
  std::string().swap(item->value_);
  std::string().swap(item->name_);
  --live_;
  return true;
}

// Drops the tombstones. cursor_ is the index where the walk looks next, so
// it becomes the number of live items before it.
void core_Config::Compact() {
  std::size_t kept = 0;
  std::size_t newCursor = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i == cursor_) newCursor = kept;
    if (!items_[i]->deleted_) items_[kept++] = std::move(items_[i]);
  }
  if (cursor_ >= items_.size()) newCursor = kept;
  items_.resize(kept);
  cursor_ = newCursor;
  Rehash(index_.size());
}

const core_ConfigItem* core_Config::FirstItem() const {
  cursor_ = 0;
  return NextItem();
}

const core_ConfigItem* core_Config::NextItem() const {
  while (cursor_ < items_.size()) {
    const core_ConfigItem* item = items_[cursor_++].get();
    if (!item->deleted_) return item;
  }
  return nullptr;
}

void core_Config::SetConfig(const core_Config* other, bool merge) {
  if (other == this) return;
  if (other == nullptr) {
    Clear();
    return;
  }
  if (!merge) Clear();
  for (const auto& item : other->items_) {
    if (!item->deleted_) Insert(item->name_, item->value_);
  }
}

bool core_Config::LoadFile(const char* path, int) {
  std::uint32_t size = 0;
  core_HandleId h = core_ReadWholeFile(path, 0, 1, &size);
  if (h == 0) {
    problems_ = std::string("cannot read ") + (path ? path : "(null)");
    return false;
  }
  const char* bytes = static_cast<const char*>(core_HandleLock(h));
  LoadText(std::string_view(bytes, size));
  core_HandleUnlock(h);
  core_HandleFree(h);
  return true;
}

void core_Config::LoadText(std::string_view text) {
  problems_.clear();
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view body = Trim(line);
    if (body.empty() || body.front() == '#' || body.front() == ';') continue;
    std::size_t eq = body.find('=');
    std::string_view name = eq == std::string_view::npos ? body : Trim(body.substr(0, eq));
    if (eq == std::string_view::npos || name.empty() || name.find('\0') != std::string_view::npos) {
      problems_ += "line " + std::to_string(lineNumber) +
                   (eq == std::string_view::npos ? ": no \"=\"\n" : ": empty name\n");
      continue;
    }
    Insert(name, Unquote(Trim(body.substr(eq + 1))));
  }
}

const char* core_Config::ResolveTagValue(const char* text, prString& name, prString& value,
                                         char separator) {
  std::string_view n, v;
  const char* next = SplitTag(text, separator, n, v);
  name = prString(n.data(), static_cast<unsigned>(n.size()));
  value = prString(v.data(), static_cast<unsigned>(v.size()));
  return next;
}

const char* core_Config::ResolveTagValue(const char* text, std::string& name, std::string& value,
                                         char separator) {
  std::string_view n, v;
  const char* next = SplitTag(text, separator, n, v);
  name.assign(n);
  value.assign(v);
  return next;
}
