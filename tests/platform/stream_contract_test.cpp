// One contract for every stream kind: the file stream, the bank stream, and a TStreamWrapper over
// each. Encodings are checked as exact bytes, then read back; end of stream and short reads are
// checked on data that the same kind wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"
#include "tests/platform/test_streams.h"

namespace bp {
namespace {

using testing::Bytes;

// Where a stream kind keeps its bytes: a writer and a reader over the same storage.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual Ref<TStream> Writer() = 0;
  virtual Ref<TStream> Reader() = 0;
  virtual Bytes Contents() = 0;
};

class FileStorage final : public Storage {
 public:
  Ref<TStream> Writer() override { return OpenFileStream(_path.Text(), 0, 1); }
  Ref<TStream> Reader() override { return OpenFileStream(_path.Text(), 1, 0); }
  Bytes Contents() override { return testing::ReadWholeFile(_path.Utf8()); }

 private:
  testing::TempPath _path{"contract"};
};

class BankStorage final : public Storage {
 public:
  Ref<TStream> Writer() override { return CreateBankStream(_bank); }
  Ref<TStream> Reader() override { return CreateBankStream(_bank); }
  Bytes Contents() override { return Bytes(_bank->Buf(), _bank->Buf() + _bank->Size()); }

 private:
  Ref<TBank> _bank = TBank::Create(0);
};

class WrappedStorage final : public Storage {
 public:
  explicit WrappedStorage(std::unique_ptr<Storage> inner) : _inner(std::move(inner)) {}
  Ref<TStream> Writer() override { return TStreamWrapper::Create(_inner->Writer()); }
  Ref<TStream> Reader() override { return TStreamWrapper::Create(_inner->Reader()); }
  Bytes Contents() override { return _inner->Contents(); }

 private:
  std::unique_ptr<Storage> _inner;
};

struct StreamKind {
  const char* name;
  std::function<std::unique_ptr<Storage>()> make;
};

void PrintTo(const StreamKind& kind, std::ostream* os) { *os << kind.name; }

const StreamKind kKinds[] = {
    {"File", [] { return std::make_unique<FileStorage>(); }},
    {"Bank", [] { return std::make_unique<BankStorage>(); }},
    {"WrappedFile",
     [] { return std::make_unique<WrappedStorage>(std::make_unique<FileStorage>()); }},
    {"WrappedBank",
     [] { return std::make_unique<WrappedStorage>(std::make_unique<BankStorage>()); }},
};

class StreamContract : public ::testing::TestWithParam<StreamKind> {
 protected:
  void SetUp() override { _store = GetParam().make(); }

  // A reader over exactly `bytes`, written through this kind's own writer.
  Ref<TStream> ReaderOf(const Bytes& bytes) {
    auto w = _store->Writer();
    EXPECT_TRUE(w);
    w->WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    w->Close();
    auto r = _store->Reader();
    EXPECT_TRUE(r);
    return r;
  }

  std::unique_ptr<Storage> _store;
};

TEST_P(StreamContract, PrimitivesHaveTheirExactBytesAndReadBack) {
  auto w = _store->Writer();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->WriteByte(0x1FE), 0);  // only the low 8 bits
  w->WriteByte(-1);
  EXPECT_EQ(w->WriteInt(0x01020304), 0);
  w->WriteInt(-2);
  EXPECT_EQ(w->WriteFloat(1.0f), 0);
  w->WriteFloat(-0.0f);
  EXPECT_EQ(w->WriteLine(u"A\u0142\u00ff"), 1);  // each unit's low 8 bits: 0x41 0x42 0xFF
  const uint8_t raw[] = {0, 13, 10, 200};
  EXPECT_EQ(w->WriteBytes(raw, 4), 4);
  w->Close();

  const Bytes expected = {
      0xFE, 0xFF,                                      // bytes
      4,    3,    2,    1,    0xFE, 0xFF, 0xFF, 0xFF,  // ints, least significant first
      0,    0,    0x80, 0x3F, 0,    0,    0,    0x80,  // floats, least significant first
      0x41, 0x42, 0xFF, 13,   10,                      // line
      0,    13,   10,   200};                          // raw run, no framing
  EXPECT_EQ(_store->Contents(), expected);

  auto r = _store->Reader();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ReadByte(), 0xFE);  // unsigned
  EXPECT_EQ(r->ReadByte(), 255);
  EXPECT_EQ(r->ReadInt(), 0x01020304);
  EXPECT_EQ(r->ReadInt(), -2);
  EXPECT_EQ(r->ReadFloat(), 1.0f);
  const Float negZero = r->ReadFloat();
  EXPECT_TRUE(negZero == 0.0f && std::signbit(negZero));
  EXPECT_EQ(r->ReadLine(), u"AB\u00ff");
  uint8_t back[4] = {};
  EXPECT_EQ(r->ReadBytes(back, 4), 4);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(raw, raw + 4));
  EXPECT_EQ(r->Eof(), 1);
}

TEST_P(StreamContract, ReadLineEndsAtTenZeroOrTheEndAndDropsEveryThirteen) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<String> lines;  // read one after another; the stream is then at its end
  };
  const Case cases[] = {
      {"CR LF ends a line", {'a', 'b', 13, 10, 'c'}, {u"ab", u"c"}},
      {"LF alone ends a line", {'a', 10, 10, 'b'}, {u"a", u"", u"b"}},
      {"byte 0 ends a line", {'x', 0, 'y', 0}, {u"x", u"y"}},
      {"13 anywhere is dropped", {13, 'a', 13, 13, 'b', 13}, {u"ab"}},
      {"high bytes become 0..255", {0xE9, 0x80, 10}, {u"\u00e9\u0080"}},
      {"an empty stream gives an empty line", {}, {u""}},
      {"a line with no terminator ends at the end", {'t', 'a', 'g'}, {u"tag"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _store = GetParam().make();
    auto r = ReaderOf(c.bytes);
    for (const String& line : c.lines) EXPECT_EQ(r->ReadLine(), line);
    EXPECT_EQ(r->Eof(), 1);
    EXPECT_EQ(r->ReadLine(), u"");
  }
  // A long line has no limit.
  _store = GetParam().make();
  Bytes longLine(100000, 'z');
  longLine.push_back(10);
  EXPECT_EQ(ReaderOf(longLine)->ReadLine(), String(100000, u'z'));
}

TEST_P(StreamContract, ReadsAtTheEndStopQuietly) {
  auto r = ReaderOf({0x34, 0x12, 0xAB});
  uint8_t buf[8];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  EXPECT_EQ(r->ReadBytes(buf, 1), 1);
  EXPECT_EQ(buf[0], 0x34);
  // Two bytes left: an Int gets them as its low bytes, the rest stays zero.
  EXPECT_EQ(r->ReadInt(), 0xAB12);
  EXPECT_EQ(r->ReadByte(), 0);
  EXPECT_EQ(r->ReadInt(), 0);
  EXPECT_EQ(r->ReadFloat(), 0.0f);

  auto r2 = ReaderOf({1, 2, 3});
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  EXPECT_EQ(r2->ReadBytes(buf, 8), 3);
  EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(r2->ReadBytes(buf, 8), 0);
  EXPECT_EQ(buf[0], 1);
}

TEST_P(StreamContract, LargeRunsSurviveAnyChunking) {
  // Sizes around the file stream's 64 KiB buffer, so that buffered and direct paths alternate.
  Bytes data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const int64_t writeChunks[] = {1, 7, 65535, 65536, 65537, 3, 100000, 13};
  const int64_t readChunks[] = {65537, 1, 2, 131072, 5, 7};
  auto w = _store->Writer();
  int64_t off = 0;
  for (int i = 0; off < static_cast<int64_t>(data.size()); ++i) {
    const int64_t n = std::min<int64_t>(writeChunks[i % 8], data.size() - off);
    ASSERT_EQ(w->WriteBytes(data.data() + off, n), n);
    off += n;
  }
  EXPECT_EQ(w->Pos(), static_cast<int64_t>(data.size()));
  w->Close();
  EXPECT_EQ(_store->Contents(), data);

  auto r = _store->Reader();
  Bytes back(data.size() + 10, 0);
  off = 0;
  for (int i = 0; off < static_cast<int64_t>(data.size()); ++i) {
    const int64_t got = r->ReadBytes(back.data() + off, readChunks[i % 6]);
    ASSERT_GT(got, 0);
    off += got;
  }
  EXPECT_EQ(off, static_cast<int64_t>(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);
}

TEST_P(StreamContract, PrimitivesAcrossBufferEdgesReadBack) {
  // A byte and an Int, over and over, past the file stream's 64 KiB buffer three times: some Ints
  // straddle an edge of its read-ahead and of its write buffer, where the per-value paths give way
  // to the general one. Half are read through the Exact forms.
  constexpr int kPairs = 40000;
  auto w = _store->Writer();
  Bytes expected;
  for (int i = 0; i < kPairs; ++i) {
    const Int v = i * 40503 - 7;
    w->WriteByte(i);
    w->WriteInt(v);
    expected.push_back(static_cast<uint8_t>(i));
    for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * k)));
  }
  EXPECT_EQ(w->Pos(), 5 * kPairs);
  w->Close();
  ASSERT_EQ(_store->Contents(), expected);

  auto r = _store->Reader();
  for (int i = 0; i < kPairs; ++i) {
    const Int v = i * 40503 - 7;
    if (i % 2 == 0) {
      ASSERT_EQ(r->ReadByte(), i & 0xFF) << "pair " << i;
      ASSERT_EQ(r->ReadInt(), v) << "pair " << i;
    } else {
      Int b = -1, n = -1;
      ASSERT_EQ(r->ReadByteExact(b), 1) << "pair " << i;
      ASSERT_EQ(r->ReadIntExact(n), 4) << "pair " << i;
      ASSERT_EQ(b, i & 0xFF);
      ASSERT_EQ(n, v);
    }
  }
  Int n = -1;
  EXPECT_EQ(r->ReadIntExact(n), 0);
  EXPECT_EQ(r->Eof(), 1);
}

TEST_P(StreamContract, PositionSizeAndSeek) {
  auto r = ReaderOf({10, 11, 12, 13, 14});
  EXPECT_EQ(r->Size(), 5);
  EXPECT_EQ(r->Pos(), 0);
  EXPECT_EQ(r->Eof(), 0);
  EXPECT_EQ(r->Seek(3), 3);
  EXPECT_EQ(r->ReadByte(), 13);
  EXPECT_EQ(r->Pos(), 4);
  EXPECT_EQ(r->Seek(0), 0);
  EXPECT_EQ(r->ReadInt(), 0x0D0C0B0A);
  EXPECT_EQ(r->ReadByte(), 14);
  EXPECT_EQ(r->Eof(), 1);
}

TEST_P(StreamContract, ObjectRecordsAreRefusedOnAPlainStream) {
  auto w = _store->Writer();
  try {
    w->WriteObject(TString::Create(u"x"));
    ADD_FAILURE() << "WriteObject did not raise";
  } catch (const NoObjectRecordsError& e) {
    EXPECT_EQ(e.Text(), u"Unable to write object");
  }
  w->Close();
  auto r = _store->Reader();
  try {
    r->ReadObject();
    ADD_FAILURE() << "ReadObject did not raise";
  } catch (const NoObjectRecordsError& e) {
    EXPECT_EQ(e.Text(), u"Unable to read object");
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, StreamContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bp
