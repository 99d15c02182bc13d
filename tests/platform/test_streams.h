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

#include "platform/stream.h"

namespace bp::testing {

using Bytes = std::vector<uint8_t>;

// Reads `data` at most `piece` bytes per Read. With `liar` set, Eof never admits the end and
// Read then delivers nothing: the case of a backend that fails in the middle.
class TrickleStream final : public TStream {
 public:
  TrickleStream(Bytes data, int64_t piece, bool liar = false)
      : data_(std::move(data)), piece_(piece), liar_(liar) {}

  int64_t Read(void* buf, int64_t count) override {
    ++reads;
    int64_t n = std::min<int64_t>({count, piece_, static_cast<int64_t>(data_.size()) - pos_});
    if (n <= 0) return 0;
    std::copy_n(data_.begin() + pos_, n, static_cast<uint8_t*>(buf));
    pos_ += n;
    return n;
  }
  Int Eof() override { return !liar_ && pos_ >= static_cast<int64_t>(data_.size()) ? 1 : 0; }
  int64_t Pos() override { return pos_; }

  int reads = 0;

 private:
  Bytes data_;
  int64_t piece_;
  bool liar_;
  int64_t pos_ = 0;
};

// Each Write call accepts the next number of bytes from `accepts` (or everything once the
// script has run out, when `thenAll` is set; otherwise nothing). Records every call.
class ScriptedWriteStream final : public TStream {
 public:
  explicit ScriptedWriteStream(std::vector<int64_t> accepts, bool thenAll = false)
      : accepts_(std::move(accepts)), thenAll_(thenAll) {}

  int64_t Write(const void* buf, int64_t count) override {
    const size_t call = calls.size();
    int64_t n = call < accepts_.size() ? accepts_[call] : (thenAll_ ? count : 0);
    n = std::max<int64_t>(0, std::min(n, count));
    const auto* p = static_cast<const uint8_t*>(buf);
    calls.push_back(Bytes(p, p + count));
    written.insert(written.end(), p, p + n);
    return n;
  }

  std::vector<Bytes> calls;  // the bytes offered by each Write
  Bytes written;             // the bytes accepted

 private:
  std::vector<int64_t> accepts_;
  bool thenAll_;
};

// A file path in the test's temporary directory, removed when the object goes away.
class TempPath {
 public:
  explicit TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/bp_platform_" + name + "_" +
            std::to_string(::getpid());
  }
  ~TempPath() { std::remove(path_.c_str()); }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::string& Utf8() const { return path_; }
  String Text() const { return FromUtf8(path_); }

 private:
  std::string path_;
};

inline Bytes ReadWholeFile(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

}  // namespace bp::testing
