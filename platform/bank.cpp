/*
 * Provides a resizable byte buffer and a stream that reads and writes it in place. A capacity of
 * zero or more means the bank owns its heap memory, while -1 marks memory borrowed from the
 * caller, which is not freed here. The stream holds a reference to its bank and adds just a
 * position, so streams over one bank share its bytes and size. Growth can move the buffer, so the
 * stream fetches the pointer anew for each access.
 */
#include "blockpuzzle/platform/bank.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "blockpuzzle/platform/raise.h"
#include "platform/little_endian.h"

namespace bp {

namespace {
// Heap-allocated and never deleted, so the reference is still there for code that runs during
// static destruction.
Ref<TDataType>& BankDataType() {
  static Ref<TDataType>* type = new Ref<TDataType>();
  return *type;
}

}  // namespace

TBank::~TBank() {
  if (_capacity >= 0) std::free(_buf);
}

Ref<TBank> TBank::Allocate(Int size, bool zeroed) {
  if (size < 0) throw Raised(String(u"Bank size must not be negative, got ") + size);
  // An empty bank still gets one byte, so a null result below can only mean that memory ran out.
  const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
  // The bank first: should making it fail, no buffer is left behind.
  auto bank = New<TBank>();
  void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!p) throw Raised(String(u"Out of memory allocating a bank of ") + size + u" bytes");
  bank->_buf = static_cast<uint8_t*>(p);
  bank->_size = bank->_capacity = size;
  return bank;
}

Ref<TBank> TBank::Create(Int size) { return Allocate(size, false); }

Ref<TBank> TBank::CreateZeroed(Int size) { return Allocate(size, true); }

Ref<TBank> TBank::CreateStatic(void* buf, Int size) {
  auto bank = New<TBank>();
  bank->_buf = static_cast<uint8_t*>(buf);
  bank->_size = size;
  bank->_capacity = -1;
  return bank;
}

uint8_t* TBank::Lock() noexcept {
  ++_locked;
  return _buf;
}

// Locks nest by count; an unlock without a matching lock is ignored rather than taking the count
// below zero.
void TBank::Unlock() noexcept {
  if (_locked > 0) --_locked;
}

void TBank::Resize(Int size) {
  // The old size must be read before the resize changes it: going from 8 to 12 bytes clears bytes
  // 8 to 11.
  const Int old = _size;
  ResizeUninitialised(size);
  if (size > old) std::memset(_buf + old, 0, static_cast<size_t>(size - old));
}

void TBank::Grow(Int size) {
  if (size < 0) throw Raised(String(u"Bank size must not be negative, got ") + size);
  // Reallocation may move the memory and leave the pointer handed out by Lock dangling.
  if (_locked) throw Raised(u"Bank is locked and cannot grow");
  if (_capacity < 0) throw Raised(u"Bank over borrowed memory cannot grow");
  // Growing by half keeps repeated small appends from reallocating each time: capacity 100 asked
  // for 101 becomes 150, asked for 400 becomes 400. The sum is 64-bit because one and a half times
  // a large capacity would overflow Int before the clamp.
  int64_t cap = static_cast<int64_t>(_capacity) + _capacity / 2;
  if (cap < size) cap = size;
  if (cap > INT32_MAX) cap = INT32_MAX;
  void* p = std::realloc(_buf, static_cast<size_t>(cap));
  // When memory runs out, realloc leaves the old block valid and no field has changed yet, so the
  // bank keeps its contents.
  if (!p) throw Raised(String(u"Out of memory growing a bank to ") + size + u" bytes");
  _buf = static_cast<uint8_t*>(p);
  _size = size;
  _capacity = static_cast<Int>(cap);
}

Ref<TDataType> TBank::DataType() const { return BankDataType(); }

void TBank::SetDataType(Ref<TDataType> type) { BankDataType() = std::move(type); }

// ---------------------------------------------------------------------------------------------
// Bank stream
// ---------------------------------------------------------------------------------------------

namespace {

class TBankStream final : public TStream {
 public:
  explicit TBankStream(Ref<TBank> bank) : _bank(std::move(bank)) {}

  int64_t Read(void* buf, int64_t count) override {
    // Negative when the bank was shrunk below the position from outside; the check below then
    // reports nothing read.
    const int64_t n = std::min<int64_t>(count, _bank->Size() - _pos);
    if (n <= 0) return 0;
    std::memcpy(buf, _bank->Buf() + _pos, static_cast<size_t>(n));
    _pos += n;
    return n;
  }

  int64_t Write(const void* buf, int64_t count) override {
    if (count <= 0) return 0;
    int64_t end = _pos + count;
    if (end > _bank->Size()) {
      if (end > INT32_MAX) end = INT32_MAX;
      try {
        _bank->ResizeUninitialised(static_cast<Int>(end));  // every new byte is copied below
      } catch (const Raised&) {
        end = _bank->Size();  // cannot grow: accept what fits
      }
    }
    // After a refused growth this is a short write: at position 8 of a 10-byte bank, a 5-byte
    // write stores 2.
    const int64_t n = end - _pos;
    if (n <= 0) return 0;
    std::memcpy(_bank->Buf() + _pos, buf, static_cast<size_t>(n));
    _pos += n;
    return n;
  }

  // The primitives a data stream writes per object, straight into the bank while it has room;
  // anything else takes the general path through Write.
  Int WriteByte(Int n) override {
    if (Room(1)) {
      _bank->Buf()[_pos++] = static_cast<uint8_t>(n);
      return 0;
    }
    return TStream::WriteByte(n);
  }
  Int WriteInt(Int n) override {
    if (Room(4)) {
      StoreLe32(_bank->Buf() + _pos, n);
      _pos += 4;
      return 0;
    }
    return TStream::WriteInt(n);
  }

  // And the primitives a data stream reads per record; near the end, the general path gives the
  // end-of-stream results.
  Int ReadByte() override {
    if (_pos < _bank->Size()) return _bank->Buf()[_pos++];
    return TStream::ReadByte();
  }
  Int ReadInt() override {
    if (_bank->Size() - _pos >= 4) {
      const Int value = LoadLe32(_bank->Buf() + _pos);
      _pos += 4;
      return value;
    }
    return TStream::ReadInt();
  }
  int ReadByteExact(Int& value) override {
    if (_pos < _bank->Size()) {
      value = _bank->Buf()[_pos++];
      return 1;
    }
    return TStream::ReadByteExact(value);
  }
  int ReadIntExact(Int& value) override {
    if (_bank->Size() - _pos >= 4) {
      value = ReadInt();
      return 4;
    }
    return TStream::ReadIntExact(value);
  }

  Int Eof() override { return _pos >= _bank->Size() ? 1 : 0; }
  int64_t Pos() override { return _pos; }
  int64_t Size() override { return _bank->Size(); }
  int64_t Seek(int64_t pos) override {
    if (pos < 0) return -1;
    // Clamped to the end, so a seek cannot open a gap of unwritten bytes.
    _pos = std::min<int64_t>(pos, _bank->Size());
    return _pos;
  }
  int64_t TruncatableEnd() override { return _pos == _bank->Size() ? _pos : -1; }
  bool Truncate(int64_t size) override {
    if (size < 0 || size > _pos) return false;
    try {
      _bank->Resize(static_cast<Int>(size));  // never grows: size <= _pos <= the bank's size
    } catch (const Raised&) {
      return false;
    }
    _pos = size;
    return true;
  }

 private:
  // Whether `count` bytes can be written at the position without moving the bank's memory: the
  // bank grows over its spare capacity when they go past its end.
  bool Room(int64_t count) {
    const int64_t end = _pos + count;
    if (end <= _bank->Size()) return true;
    // Borrowed memory has capacity -1, so a write past its end fails here and takes the general
    // path.
    if (end > _bank->Capacity()) return false;
    _bank->ResizeUninitialised(static_cast<Int>(end));
    return true;
  }

  Ref<TBank> _bank;
  int64_t _pos = 0;
};

class TBankStreamFactory final : public TStreamFactory {
 public:
  Ref<TStream> CreateStream(const ObjectRef& url, const String&, const String&, Int, Int) override {
    auto bank = url.As<TBank>();
    return bank ? CreateBankStream(bank) : nullptr;
  }
};

}  // namespace

Ref<TStream> CreateBankStream(const Ref<TBank>& bank) {
  return bank ? New<TBankStream>(bank) : nullptr;
}

void RegisterBankStreamFactory() { New<TBankStreamFactory>(); }

}  // namespace bp
