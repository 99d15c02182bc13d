/*
 * Turns byte vectors into streams and back, so that tests can compare exact encodings. Written()
 * and ReaderOf() go through a bank in memory, while the two local stream classes play the part of
 * pipes. The Append helpers build expected or malformed records byte by byte, and Record()
 * combines them.
 */
#include "tests/datastream/stream_fixtures.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "blockpuzzle/datastream/module_startup.h"

namespace bp::testing {

// The bp:: qualifier matters: without it the name would resolve to this very function and recurse
// forever.
void StartDataStreams() { bp::StartDataStreams(); }

Ref<TBank> BankOf(const Bytes& bytes) {
  auto bank = TBank::Create(static_cast<Int>(bytes.size()));
  // An empty vector's data() may be null, which memcpy must not get even for a count of 0.
  if (!bytes.empty()) std::memcpy(bank->Buf(), bytes.data(), bytes.size());
  return bank;
}

Bytes BytesOf(const TBank& bank) { return Bytes(bank.Buf(), bank.Buf() + bank.Size()); }

Bytes Written(const std::function<void(TDataStream&)>& write) {
  StartDataStreams();
  auto bank = TBank::Create(0);
  auto ds = TDataStream::WithStream(CreateBankStream(bank));
  write(*ds);
  // The bank is read while the data stream is still open, so the bytes must have reached it
  // without a Close().
  return BytesOf(*bank);
}

Ref<TDataStream> ReaderOf(const Bytes& bytes) {
  StartDataStreams();
  return TDataStream::WithStream(CreateBankStream(BankOf(bytes)));
}

namespace {
class TUnsizedStream final : public TStream {
 public:
  explicit TUnsizedStream(Bytes bytes) : _bytes(std::move(bytes)) {}
  int64_t Read(void* buf, int64_t count) override {
    // Over 10 bytes with _pos at 8, a request for 5 gives 2 and the next one gives 0.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(_bytes.size()) - _pos);
    if (n <= 0) return 0;
    std::memcpy(buf, _bytes.data() + _pos, static_cast<size_t>(n));
    _pos += n;
    return n;
  }
  Int Eof() override { return _pos >= static_cast<int64_t>(_bytes.size()) ? 1 : 0; }
  int64_t Pos() override { return _knowsPos ? _pos : -1; }

  bool _knowsPos = false;

 private:
  Bytes _bytes;
  int64_t _pos = 0;
};

class TPipeSink final : public TStream {
 public:
  explicit TPipeSink(Bytes& out) : _out(out) {}
  int64_t Write(const void* buf, int64_t count) override {
    const auto* p = static_cast<const uint8_t*>(buf);
    _out.insert(_out.end(), p, p + count);
    return count;
  }
  int64_t Pos() override { return -1; }
  int64_t Size() override { return -1; }

 private:
  Bytes& _out;
};
}  // namespace

Ref<TStream> UnsizedStreamOf(const Bytes& bytes) { return New<TUnsizedStream>(bytes); }

Ref<TStream> PipeSinkOf(Bytes& out) { return New<TPipeSink>(out); }

Ref<TStream> PipeStreamOf(const Bytes& bytes) {
  auto stream = New<TUnsizedStream>(bytes);
  stream->_knowsPos = true;
  return stream;
}

void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}

void AppendInt(Bytes& out, int32_t value) {
  // Shifting an unsigned value keeps negatives well defined: -1 gives four 255 bytes, and 256
  // gives 0, 1, 0, 0, lowest byte first.
  const auto u = static_cast<uint32_t>(value);
  Append(out, {static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
               static_cast<int>((u >> 16) & 0xFF), static_cast<int>(u >> 24)});
}

void AppendTag(Bytes& out, const std::string& tag) {
  out.insert(out.end(), tag.begin(), tag.end());
  Append(out, {13, 10});
}

// The process id keeps parallel runs apart; within one process `name` must be unique. No file is
// created here.
TempPath::TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  _path =
      std::string(dir && *dir ? dir : "/tmp") + "/bp_ds_" + std::to_string(::getpid()) + "_" + name;
}

TempPath::~TempPath() { ::unlink(_path.c_str()); }

String TempPath::text() const { return FromUtf8(_path); }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Ints start at 1 + tag length + 2, which is offset 17 for the 14 characters of
// QVN.Bank.TBank.
Bytes Record(const std::string& tag, std::initializer_list<int32_t> ints) {
  Bytes b = {1};
  AppendTag(b, tag);
  for (int32_t v : ints) AppendInt(b, v);
  return b;
}

Bytes Padded(Bytes b, size_t extra) {
  b.insert(b.end(), extra, 0);
  return b;
}

}  // namespace bp::testing
