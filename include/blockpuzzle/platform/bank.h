// `TBank`: a block of bytes, owned or borrowed, and the bank stream that reads and writes inside
// one. A bank is a data object (it travels through data streams, see its serializer).
#pragma once

#include <cstdint>

#include "platform/data.h"
#include "platform/export.h"
#include "platform/stream.h"

namespace bp {

class BP_API TBank final : public TData {
 public:
  TBank() = default;
  ~TBank() override;

  // A bank that owns a fresh buffer of `size` bytes (size >= 0): `_size` = `_capacity` = size,
  // unlocked. The bytes are uninitialised. Raises a Raised error when the memory is not there.
  static Ref<TBank> Create(Int size);
  // The same with every byte zero.
  static Ref<TBank> CreateZeroed(Int size);
  // A bank over `size` bytes at `buf` that it does not own (`_capacity` = -1). The caller keeps
  // the memory alive for the bank's life.
  static Ref<TBank> CreateStatic(void* buf, Int size);

  // The bytes, `_size` of them in use.
  uint8_t* Buf() const noexcept { return _buf; }
  Int Size() const noexcept { return _size; }
  // Bytes allocated; -1 when the bank does not own its memory.
  Int Capacity() const noexcept { return _capacity; }
  // Locks held (see Lock).
  Int LockCount() const noexcept { return _locked; }

  // Lock and unlock nest; a locked bank cannot be resized (its buffer must stay where it is).
  uint8_t* Lock() noexcept;
  void Unlock() noexcept;

  // Changes `_size`. Growing past `_capacity` moves the bytes into a larger owned buffer (at least
  // 1.5 times larger, so repeated growth is amortised); new bytes are zero. Raises a Raised error
  // for a negative size, a locked bank, or a bank over memory it does not own that must grow.
  void Resize(Int size);
  // Resize that leaves the new bytes as they are in memory, for a writer that fills them at once
  // (the bank stream): growing within the capacity then costs nothing. Raises as Resize does.
  // REQUIRES: every new byte is written before it is read.
  void ResizeUninitialised(Int size) {
    if (size >= 0 && (size <= _size || size <= _capacity)) {
      _size = size;
      return;
    }
    Grow(size);
  }

  Ref<TDataType> DataType() const override;
  // The bank serializer, set once by the bank module's start-up.
  static void SetDataType(Ref<TDataType> type);

 private:
  static Ref<TBank> Allocate(Int size, bool zeroed);
  // ResizeUninitialised past the capacity: the memory moves (or the raise).
  void Grow(Int size);

  uint8_t* _buf = nullptr;
  Int _size = 0;
  Int _capacity = 0;  // bytes allocated; -1 when the bank does not own its memory
  Int _locked = 0;
};

// A stream over the bytes of a bank, starting at position 0. Reads stop at the bank's size;
// writes past it grow the bank.
BP_API Ref<TStream> CreateBankStream(const Ref<TBank>& bank);

// Constructs the platform's bank stream factory (a URL that is a bank object opens a bank stream;
// texts are never accepted). Called once by the module start-up.
BP_API void RegisterBankStreamFactory();

}  // namespace bp
