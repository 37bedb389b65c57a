// core_Config: a store of named texts, the base of every variable set.
// Invariants:
//  (1) names compare without regard to case (ASCII letters folded);
//  (2) store order is the order of first insertion; replacing a value keeps
//      the item's position, deleting removes it;
//  (3) a value pointer handed out stays valid until that item is replaced or
//      deleted, or the store is emptied or assigned to;
//  (4) StoreItem and the lookups cost O(1) on average (an open-addressing
//      index over hashes of the case-folded names, items in an
//      insertion-ordered vector).
// Threads: lookups (GetItem) on a store that nobody changes may run in
// parallel; anything else, walks included (the walk position is the
// store's), needs the store to itself.
#ifndef COREAPI_CORE_CONFIG_H
#define COREAPI_CORE_CONFIG_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class prString;

// One item of a store, as the walk hands it out. Both texts belong to the
// store and follow invariant (3).
class core_ConfigItem {
 public:
  const char* GetName() const { return name_.c_str(); }
  const char* GetValue() const { return value_.c_str(); }

 private:
  friend class core_Config;
  std::string name_;
  std::string value_;
  std::uint32_t hash_ = 0;  // of the case-folded name
  bool deleted_ = false;
};

class core_Config {
 public:
  core_Config();
  core_Config(const core_Config& other);  // copies items and the default switch
  core_Config& operator=(const core_Config& other);
  virtual ~core_Config();

  // The value of name, or dflt when absent (dflt may be null). With default
  // lookups on (the normal state), an absent or empty item falls back to the
  // item "default.<name>" when one is stored.
  const char* GetItem(const char* name, const char* dflt) const;
  // The value read as a decimal number (leading blanks and a sign allowed,
  // reading stops at the first non-digit); dflt when absent or when the
  // value holds no number (also when it is empty). Defaults apply as above.
  long GetItem(const char* name, long dflt) const;
  template <std::integral T>
  long GetItem(const char* name, T dflt) const {
    return GetItem(name, static_cast<long>(dflt));
  }
  // Non-null exactly when name is stored, also with an empty value. Never
  // consults defaults.
  const char* GetItem(const char* name) const;

  // Inserts or replaces. A null value stores the empty text. Numbers are
  // stored as decimal text.
  void StoreItem(const char* name, const char* value);
  void StoreItem(const char* name, std::string_view value);
  void StoreItem(const char* name, long value);
  template <std::integral T>
  void StoreItem(const char* name, T value) {
    StoreItem(name, static_cast<long>(value));
  }
  // Stores name only when it is not stored yet (one lookup instead of a
  // GetItem and a StoreItem); true when it was stored.
  bool StoreNewItem(std::string_view name, std::string_view value);
  // Removes name; false when it was not stored. Safe during a walk: the
  // next NextItem goes on with the item after the deleted one.
  bool DeleteItem(const char* name);

  // Walk in store order; null at the end. The walk position belongs to the
  // store (one walk at a time); StoreItem of a new name during a walk puts it
  // at the end, where the walk will reach it.
  const core_ConfigItem* FirstItem() const;
  const core_ConfigItem* NextItem() const;

  // Number of stored items.
  std::size_t Count() const { return live_; }

  // Default lookups (see GetItem); on after construction.
  void SetTryDefault(bool on) { tryDefault_ = on; }
  bool GetTryDefault() const { return tryDefault_; }

  // SetConfig(nullptr, ...) empties the store. With another store: merge
  // true adds its items (replacing same names), merge false makes this store
  // a copy of it.
  void SetConfig(const core_Config* other, bool merge);

  // Adds the NAME=VALUE lines of a text file, later values replacing earlier
  // ones. Lines that are empty or begin with "#" or ";" are skipped; a CR
  // before the LF is dropped; blanks around name and value are removed and a
  // value enclosed in double quotes loses them. A line without "=" or with an
  // empty name is skipped and noted in LoadProblems(). False (store
  // unchanged) when the file cannot be read. type is accepted for the
  // callers' sake (always 0).
  bool LoadFile(const char* path, int type = 0);
  // The same over a text already in memory.
  void LoadText(std::string_view text);
  // "line N: ..." notes of the last LoadFile/LoadText, one per line; empty
  // when every line was good.
  const std::string& LoadProblems() const { return problems_; }

  // Splits the pair at the start of text: the piece runs to the first
  // separator (or the end); name is the piece up to its first "=", value the
  // rest after it (the whole piece and an empty value when there is no "=").
  // A value beginning with a double quote loses it and a final double quote.
  // Returns the position after the separator, the end of text when the piece
  // ran to the end, and null (name and value empty) when text is null or
  // already at its end.
  static const char* ResolveTagValue(const char* text, prString& name, prString& value,
                                     char separator);
  // The same with standard strings, for code below the gateway.
  static const char* ResolveTagValue(const char* text, std::string& name, std::string& value,
                                     char separator);

 private:
  // Slot of index_: (hash << 32) | (position in items_ + 1); 0 is empty.
  using Slot = std::uint64_t;
  // The position in items_ of name, or -1.
  long Find(const char* name, std::size_t length, std::uint32_t hash) const;
  const char* Lookup(const char* name, bool* found) const;
  // Stores or, when replace is false, leaves an existing item alone; true
  // when the name was new.
  bool Insert(std::string_view name, std::string_view value, bool replace = true);
  void AddSlot(std::uint32_t hash, std::size_t position);
  void RemoveSlot(std::size_t slot);
  void Rehash(std::size_t capacity);
  void Compact();
  void CopyFrom(const core_Config& other);
  void Clear();

  std::vector<std::unique_ptr<core_ConfigItem>> items_;  // store order, with tombstones
  std::vector<Slot> index_;  // open addressing, linear probing, size a power of 2
  std::size_t live_ = 0;
  std::size_t defaults_ = 0;        // number of "default." items, to skip the fallback cheaply
  mutable std::size_t cursor_ = 0;  // where the walk looks next in items_
  bool tryDefault_ = true;
  std::string problems_;
};

#endif
