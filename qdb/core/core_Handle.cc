// core_Handle.cc: the handle table behind core_Handle.h.
// Invariants, under table_mutex:
//  (1) ids in use are never 0 nor 0xFFFFFFFF and are unique;
//  (2) a block's bytes are [0, size) of its storage, followed by at least one
//      zero byte; capacity >= size + 1;
//  (3) a block with lockCount > 0 is never moved.
#include "coreapi/core_Handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/Io.h"

namespace {

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  std::uint32_t size = 0;
  std::size_t capacity = 0;
  std::uint32_t type = 0;
  std::uint32_t category = 0;
  std::uint32_t lockCount = 0;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<core_HandleId, Block> blocks;  // guarded by mutex
  core_HandleId next = 1;                           // guarded by mutex
};

Table& TheTable() {
  // Never destroyed: handles may be released from other libraries' static
  // destructors after ours have run.
  static Table* table = new Table;
  return *table;
}

// Room for size bytes and the trailing zero, rounded up so that small
// growth of a locked block can stay in place.
std::size_t RoomFor(std::uint32_t size) {
  std::size_t need = static_cast<std::size_t>(size) + 1;
  return need < 32 ? 32 : need + need / 8;
}

bool MakeStorage(Block& block, std::uint32_t size) {
  std::size_t room = RoomFor(size);
  block.bytes.reset(new (std::nothrow) unsigned char[room]());
  if (!block.bytes) return false;
  block.capacity = room;
  block.size = size;
  return true;
}

// REQUIRES: table.mutex held.
core_HandleId NewId(Table& table) {
  for (;;) {
    core_HandleId id = table.next++;
    if (table.next == 0xFFFFFFFFu) table.next = 1;
    if (id != 0 && id != 0xFFFFFFFFu && table.blocks.find(id) == table.blocks.end()) return id;
  }
}

// REQUIRES: table.mutex held.
core_HandleId Insert(Table& table, Block&& block) {
  core_HandleId id = NewId(table);
  table.blocks.emplace(id, std::move(block));
  return id;
}

}  // namespace

core_HandleId core_HandleAlloc(std::uint32_t size, std::uint32_t type, std::uint32_t category) {
  Block block;
  if (!MakeStorage(block, size)) return 0;
  block.type = type;
  block.category = category;
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  return Insert(table, std::move(block));
}

void core_HandleFree(core_HandleId h) {
  if (h == 0) return;
  Table& table = TheTable();
  Block victim;  // freed after the lock is dropped
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  if (it == table.blocks.end()) return;
  victim = std::move(it->second);
  table.blocks.erase(it);
}

void* core_HandleLock(core_HandleId h) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  if (it == table.blocks.end()) return nullptr;
  ++it->second.lockCount;
  return it->second.bytes.get();
}

void core_HandleUnlock(core_HandleId h) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  if (it != table.blocks.end() && it->second.lockCount > 0) --it->second.lockCount;
}

std::uint32_t core_HandleSize(core_HandleId h) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  return it == table.blocks.end() ? 0 : it->second.size;
}

core_HandleId core_HandleResize(core_HandleId h, std::uint32_t size) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  if (it == table.blocks.end()) return 0;
  Block& block = it->second;
  if (static_cast<std::size_t>(size) + 1 <= block.capacity) {
    // In place: clear what lies past the new end so that growth reads zeros.
    if (size < block.size) std::memset(block.bytes.get() + size, 0, block.size - size);
    block.size = size;
    return h;
  }
  if (block.lockCount > 0) return 0;
  Block grown;
  if (!MakeStorage(grown, size)) return 0;
  std::memcpy(grown.bytes.get(), block.bytes.get(), block.size);
  block.bytes = std::move(grown.bytes);
  block.capacity = grown.capacity;
  block.size = size;
  return h;
}

core_HandleId core_HandleDup(core_HandleId h) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(h);
  if (it == table.blocks.end()) return 0;
  Block copy;
  if (!MakeStorage(copy, it->second.size)) return 0;
  std::memcpy(copy.bytes.get(), it->second.bytes.get(), it->second.size);
  copy.type = it->second.type;
  copy.category = it->second.category;
  return Insert(table, std::move(copy));
}

void core_HandleDebug(std::uint32_t a, std::uint32_t b) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  unsigned long count = 0, bytes = 0, locked = 0;
  for (const auto& [id, block] : table.blocks) {
    if (b != 0 && block.category != b) continue;
    ++count;
    bytes += block.size;
    if (block.lockCount > 0) ++locked;
    if (a == 1) {
      std::fprintf(stderr, "handle %u: size %u type %u category %u locks %u\n", id, block.size,
                   block.type, block.category, block.lockCount);
    }
  }
  std::fprintf(stderr, "handles: %lu live, %lu bytes, %lu locked\n", count, bytes, locked);
}

core_HandleId core_ReadWholeFile(const char* path, int, int, std::uint32_t* outSize) {
  if (outSize) *outSize = 0;
  if (path == nullptr || *path == '\0') return 0;
  platform::UniqueFd fd = platform::OpenFile(path, O_RDONLY);
  if (!fd) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= 0xFFFFFFFFLL) return 0;
  Block block;
  if (!MakeStorage(block, static_cast<std::uint32_t>(st.st_size))) return 0;
  // The file may change length while we read; keep what was read, within
  // the room taken.
  platform::IoResult read = platform::ReadAll(fd.get(), block.bytes.get(), block.size);
  if (!read.ok()) return 0;
  std::size_t got = read.bytes;
  block.size = static_cast<std::uint32_t>(got);
  block.bytes[got] = 0;
  block.type = 2;
  block.category = 31;
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  core_HandleId id = Insert(table, std::move(block));
  if (outSize) *outSize = static_cast<std::uint32_t>(got);
  return id;
}
