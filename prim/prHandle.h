// prHandle.h: a movable memory block, either a plain heap block or a handle
// of the memory manager in nm_core (coreapi/core_Handle.h).
//
// Invariants:
//  (1) handle_ 0: no memory; kPlainBlock: pointer_ is a malloc block of
//      plain_size_ bytes; otherwise a manager handle, pointer_ the address of
//      the last Lock.
//  (2) An owning prHandle releases its memory on destruction, unless
//      NullDelete() was called; a non-owning one never does.
//  (3) Copying an owning prHandle duplicates the memory, so each copy owns
//      its own block; copying a non-owning one shares it.
//
// Threads: the class settings are plain fields, set at start-up; a prHandle
// belongs to one thread.
#ifndef NIMBAL_PRIM_PRHANDLE_H
#define NIMBAL_PRIM_PRHANDLE_H

#include <cstdint>

#include "coreapi/core_Handle.h"

class prHandle {
 public:
  static constexpr std::uint32_t kPlainBlock = 0xFFFFFFFFu;
  // As a category or type: the class default.
  static constexpr std::uint32_t kDefault = 0xFFFFFFFFu;

  // kDefault for either restores 31 and 2.
  static void SetDefaults(std::uint32_t category, std::uint32_t type);
  static void UseMM(bool use);
  static bool UsingMM();
  // From now on nothing is released or unlocked (for a process on its way out).
  static void NullDelete();
  static void Debug(std::uint32_t a, std::uint32_t b);  // core_HandleDebug

  prHandle() : handle_(0), pointer_(nullptr), owns_(true), plain_size_(0) {}
  // size 0: no memory. With the memory manager a handle of size bytes (a
  // failed allocation leaves no memory); otherwise a plain heap block.
  prHandle(bool owns, std::uint32_t size, std::uint32_t category = kDefault,
           std::uint32_t type = kDefault);
  // Wraps an existing handle without copying.
  prHandle(core_HandleId handle, bool owns)
      : handle_(handle), pointer_(nullptr), owns_(owns), plain_size_(0) {}
  prHandle(const prHandle& other);
  prHandle& operator=(const prHandle& other);
  virtual ~prHandle();

  // The block's address (a manager handle stays locked until Unlock); null
  // without memory.
  void* Lock();
  void Unlock();
  // Grows or shrinks the block, keeping its first bytes; without memory
  // allocates a manager handle with the class defaults. False when the
  // memory could not be resized (the old block is kept).
  bool Resize(std::uint32_t size);
  // 0 without memory; a manager handle's size; a plain block's size.
  std::uint32_t GetSize() const;
  operator unsigned long() const { return handle_; }
  bool Owns() const { return owns_; }

 private:
  void Release();
  void CopyFrom(const prHandle& other);

  std::uint32_t handle_;
  void* pointer_;
  bool owns_;
  std::uint32_t plain_size_;

  static std::uint32_t default_category_;
  static std::uint32_t default_type_;
  static bool use_mm_;
  static bool null_delete_;
};

#endif  // NIMBAL_PRIM_PRHANDLE_H
