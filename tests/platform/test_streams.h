// Small streams for tests: one that plays back given bytes in pieces of a chosen size, one whose
// writes accept a scripted number of bytes per call, and helpers for temporary files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blockpuzzle/platform/stream.h"

namespace bp::testing {

using Bytes = std::vector<uint8_t>;

// Reads `data` at most `piece` bytes per Read. With `liar` set, Eof never admits the end and
// Read then delivers nothing: the case of a backend that fails in the middle.
class TrickleStream final : public TStream {
 public:
  TrickleStream(Bytes data, int64_t piece, bool liar = false)
      : _data(std::move(data)), _piece(piece), _liar(liar) {}

  int64_t Read(void* buf, int64_t count) override {
    ++reads;
    int64_t n = std::min<int64_t>({count, _piece, static_cast<int64_t>(_data.size()) - _pos});
    if (n <= 0) return 0;
    std::copy_n(_data.begin() + _pos, n, static_cast<uint8_t*>(buf));
    _pos += n;
    return n;
  }
  Int Eof() override { return !_liar && _pos >= static_cast<int64_t>(_data.size()) ? 1 : 0; }
  int64_t Pos() override { return _pos; }

  int reads = 0;

 private:
  Bytes _data;
  int64_t _piece;
  bool _liar;
  int64_t _pos = 0;
};

// Each Write call accepts the next number of bytes from `accepts` (or everything once the
// script has run out, when `thenAll` is set; otherwise nothing). Records every call.
class ScriptedWriteStream final : public TStream {
 public:
  explicit ScriptedWriteStream(std::vector<int64_t> accepts, bool thenAll = false)
      : _accepts(std::move(accepts)), _thenAll(thenAll) {}

  int64_t Write(const void* buf, int64_t count) override {
    const size_t call = calls.size();
    int64_t n = call < _accepts.size() ? _accepts[call] : (_thenAll ? count : 0);
    n = std::max<int64_t>(0, std::min(n, count));
    const auto* p = static_cast<const uint8_t*>(buf);
    calls.push_back(Bytes(p, p + count));
    written.insert(written.end(), p, p + n);
    return n;
  }

  std::vector<Bytes> calls;  // the bytes offered by each Write
  Bytes written;             // the bytes accepted

 private:
  std::vector<int64_t> _accepts;
  bool _thenAll;
};

#ifdef _WIN32
// A UTF-8 file name as Windows takes it.
inline std::wstring Wide(const std::string& utf8) {
  const String text = FromUtf8(utf8);
  return std::wstring(text.begin(), text.end());
}
#endif

// A file path in the test's temporary directory, removed when the object goes away.
class TempPath {
 public:
  explicit TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    _path = std::string(dir && *dir ? dir : "/tmp") + "/bp_platform_" + name + "_" +
            std::to_string(::getpid());
  }
  ~TempPath() {
#ifdef _WIN32
    _wremove(Wide(_path).c_str());
#else
    std::remove(_path.c_str());
#endif
  }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::string& Utf8() const { return _path; }
  String Text() const { return FromUtf8(_path); }

 private:
  std::string _path;
};

inline Bytes ReadWholeFile(const std::string& path) {
  Bytes out;
#ifdef _WIN32
  FILE* f = _wfopen(Wide(path).c_str(), L"rb");  // Windows takes names outside ASCII as UTF-16
#else
  FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (f) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

}  // namespace bp::testing
