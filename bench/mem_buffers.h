// In-memory stream buffers for the serialization peers: an output buffer that grows with realloc
// (as a bank does, so big buffers move by remapping rather than copying, and no byte is touched
// before it is written) and an input buffer over bytes in memory. Runs move with one memcpy.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <streambuf>

namespace bp::bench {

class OutBuffer final : public std::streambuf {
 public:
  OutBuffer() = default;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() override { std::free(_bytes); }

  // Starts over at position 0, keeping the memory.
  void Rewind() { _used = 0; }
  size_t Size() const { return _used; }
  const char* Data() const { return _bytes; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t need = _used + static_cast<size_t>(n);
    if (need > _capacity) Grow(need);
    std::memcpy(_bytes + _used, s, static_cast<size_t>(n));
    _used = need;
    return n;
  }
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

 private:
  void Grow(size_t need) {
    size_t cap = _capacity + _capacity / 2;
    if (cap < need) cap = need;
    void* p = std::realloc(_bytes, cap);
    if (!p) throw std::bad_alloc();
    _bytes = static_cast<char*>(p);
    _capacity = cap;
  }

  char* _bytes = nullptr;
  size_t _used = 0;
  size_t _capacity = 0;
};

class InBuffer final : public std::streambuf {
 public:
  InBuffer(const char* data, size_t size) {
    char* p = const_cast<char*>(data);  // the get area is only read
    setg(p, p, p + size);
  }
};

}  // namespace bp::bench
