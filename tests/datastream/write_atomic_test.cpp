// A refused write tears nothing: whatever refuses a graph, at whatever depth, the output and the
// data stream afterwards are those of a data stream on which the refused call was never made, on
// a bank, a file, a pipe and a stream of the program's own.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <unistd.h>
#define BP_HAVE_PIPES 1
#endif

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/every_kind.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Bytes;

// A data object with no serializer.
class TNoType final : public TData {
 public:
  Ref<TDataType> DataType() const override { return nullptr; }
};

// A serializer under a tag of its own whose payload writes a byte and then, when `fails`, raises
// an error of the program's own.
class TOwnDataType final : public TDataType {
 public:
  TOwnDataType(String tag, bool fails) : _tag(std::move(tag)), _fails(fails) {}
  String Tag() const override { return _tag; }
  ObjectRef ReadObject(TStream&) override { return nullptr; }
  Int WriteObject(const ObjectRef&, TStream& out) override {
    out.WriteByte(7);
    if (_fails) throw std::out_of_range("my own");
    return 0;
  }

 private:
  String _tag;
  bool _fails;
};
class TOwn final : public TData {
 public:
  explicit TOwn(TDataType* type) : _type(type) {}
  Ref<TDataType> DataType() const override { return Ref<TDataType>(_type); }

 private:
  TDataType* _type;  // immortal: the chain holds it
};
TDataType* FaultyType() {
  static TDataType* type = New<TOwnDataType>(u"Test.Faulty", true).get();
  return type;
}
TDataType* LongTagType() {
  static TDataType* type = New<TOwnDataType>(u"Test.A.Tag.Longer.Than.Twenty.Four", false).get();
  return type;
}

Ref<TBank> BankOfSize(Int size, uint8_t fill) {
  auto bank = TBank::Create(size);
  for (Int i = 0; i < size; ++i) bank->Buf()[i] = fill;
  return bank;
}

Ref<TList> ListOf(std::initializer_list<ObjectRef> values) {
  auto list = TList::Create();
  for (const ObjectRef& v : values) list->AddLast(v);
  return list;
}

// `inner` nested `depth` levels deep: at depth 1 it is the record itself. Each level also holds
// `shared` (written before: a back reference) and a fresh bank, which takes an id before the
// refusal comes.
ObjectRef Nested(ObjectRef inner, int depth, const ObjectRef& shared) {
  for (int level = 1; level < depth; ++level) {
    inner = ListOf({shared, BankOfSize(3, static_cast<uint8_t>(level)), inner});
  }
  return inner;
}

// Where a data stream writes, and what reached it.
class Output {
 public:
  virtual ~Output() = default;
  virtual Ref<TStream> Stream() = 0;
  virtual Bytes Finish() = 0;  // closes the stream, gives every byte that reached the medium
};

class BankOutput final : public Output {
 public:
  Ref<TStream> Stream() override { return CreateBankStream(_bank); }
  Bytes Finish() override { return testing::BytesOf(*_bank); }

 private:
  Ref<TBank> _bank = TBank::Create(0);
};

class FileOutput final : public Output {
 public:
  explicit FileOutput(const std::string& name) : _file(name) {}
  Ref<TStream> Stream() override {
    _stream = OpenFileStream(_file.text(), 0, 1);
    return _stream;
  }
  Bytes Finish() override {
    _stream->Close();
    return testing::ReadFile(_file.path());
  }

 private:
  testing::TempPath _file;
  Ref<TStream> _stream;
};

// A stream of the program's own: no position, no size, no truncation.
class VectorStream final : public TStream {
 public:
  int64_t Write(const void* buf, int64_t count) override {
    const auto* p = static_cast<const uint8_t*>(buf);
    bytes.insert(bytes.end(), p, p + count);
    return count;
  }
  Bytes bytes;
};
class OwnOutput final : public Output {
 public:
  Ref<TStream> Stream() override { return _stream; }
  Bytes Finish() override { return _stream->bytes; }

 private:
  Ref<VectorStream> _stream = New<VectorStream>();
};

#ifdef BP_HAVE_PIPES
// The write end of a real pipe as a file stream, drained by a thread of its own.
class PipeOutput final : public Output {
 public:
  PipeOutput() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    _read = fds[0];
    _write = fds[1];
    _drain = std::thread([this] {
      uint8_t buf[4096];
      for (;;) {
        const ssize_t n = read(_read, buf, sizeof buf);
        if (n <= 0) return;
        _bytes.insert(_bytes.end(), buf, buf + n);
      }
    });
  }
  ~PipeOutput() override {
    if (_drain.joinable()) Finish();
  }
  Ref<TStream> Stream() override {
    _stream = OpenFileStream(Ascii("/dev/fd/" + std::to_string(_write)), 0, 1);
    return _stream;
  }
  Bytes Finish() override {
    if (_stream) _stream->Close();
    _stream = nullptr;
    close(_write);
    _drain.join();
    close(_read);
    return _bytes;
  }

 private:
  int _read = -1, _write = -1;
  std::thread _drain;
  Bytes _bytes;
  Ref<TStream> _stream;
};
#endif

struct Refusal {
  const char* name;
  std::function<ObjectRef()> make;  // the object refused
  std::function<void(DataStreamLimits&, int depth)> limit;
  std::function<void(const std::function<void()>& write)> raises;  // checks what the write raises
};

auto RaisesKind(DataStreamError::Kind kind) {
  return [kind](const std::function<void()>& write) {
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), kind) << e.what();
    }
  };
}

std::vector<Refusal> Refusals() {
  using K = DataStreamError::Kind;
  auto none = [](DataStreamLimits&, int) {};
  return {
      {"over the read budget", [] { return ObjectRef(BankOfSize(100000, 9)); },
       [](DataStreamLimits& l, int) { l.readBudget = 4096; }, RaisesKind(K::kOverReadBudget)},
      // Two levels of its own, one past the limit.
      {"too deep", [] { return ObjectRef(ListOf({ListOf({})})); },
       [](DataStreamLimits& l, int depth) { l.maxDepth = depth; }, RaisesKind(K::kTooDeep)},
      {"no DataType", [] { return ObjectRef(New<TNoType>()); }, none, RaisesKind(K::kNotWritable)},
      // More than a file stream's buffer goes out before the refusal.
      {"no DataType after a large bank",
       [] {
         return ObjectRef(ListOf({BankOfSize(200000, 5), New<TNoType>()}));
       },
       none, RaisesKind(K::kNotWritable)},
      {"a described type's check",
       [] {
         auto layer = New<testing::TLayer>();
         layer->shapes.push_back(New<testing::TShape>());
         layer->shapes.push_back(nullptr);
         return ObjectRef(layer);
       },
       none, RaisesKind(K::kNotWritable)},
      {"a tag line too long", [] { return ObjectRef(New<TOwn>(LongTagType())); },
       [](DataStreamLimits& l, int) { l.maxTagLine = 24; }, RaisesKind(K::kNotWritable)},
      {"an error of the program's own", [] { return ObjectRef(New<TOwn>(FaultyType())); }, none,
       [](const std::function<void()>& write) { EXPECT_THROW(write(), std::out_of_range); }},
  };
}

// Writes the same things on a data stream over `out`: `before`, then (when `refused` is set)
// the refused graph, which must raise, then `after`; returns what reached the medium.
Bytes WriteAround(Output& out, const DataStreamLimits& limits,
                  const std::function<void(TDataStream&)>& before, const ObjectRef* refused,
                  const Refusal* refusal, const std::function<void(TDataStream&)>& after) {
  auto ds = TDataStream::WithStream(out.Stream(), limits);
  before(*ds);
  if (refused) {
    const Int ids = ds->DataId();
    const int64_t pos = ds->Pos();
    refusal->raises([&] { ds->WriteObject(*refused); });
    EXPECT_EQ(ds->DataId(), ids) << "ids taken by the refused record";
    EXPECT_EQ(ds->Pos(), pos) << "the stream did not come back to the record's start";
  }
  after(*ds);
  return out.Finish();
}

TEST(WriteAtomic, ARefusedGraphLeavesTheOutputAsIfItWereNeverWritten) {
  testing::StartDataStreams();
  testing::DescribeEveryKind();
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<Output>()>>> outputs = {
      {"a bank", [] { return std::make_unique<BankOutput>(); }},
      {"a file",
       [] {
         static int files = 0;
         return std::make_unique<FileOutput>("write_atomic_" + std::to_string(++files));
       }},
      {"a stream of the program's own", [] { return std::make_unique<OwnOutput>(); }},
#ifdef BP_HAVE_PIPES
      {"a pipe", [] { return std::make_unique<PipeOutput>(); }},
#endif
  };
  for (const Refusal& refusal : Refusals()) {
    for (int depth : {1, 2, 5}) {
      for (const auto& [outputName, makeOutput] : outputs) {
        SCOPED_TRACE(std::string(refusal.name) + " at depth " + std::to_string(depth) + " on " +
                     outputName);
        DataStreamLimits limits = DataStreamLimits::Defaults();
        refusal.limit(limits, depth);
        // Banks written before and after, a raw value, the list's tag first met in the refused
        // graph (at depth 2 and more) and written again after it.
        auto shared = BankOfSize(16, 1);
        auto fresh = BankOfSize(8, 2);
        const ObjectRef graph = Nested(refusal.make(), depth, shared);
        auto before = [&](TDataStream& ds) {
          ds.WriteObject(shared);
          ds.WriteInt(12345);
        };
        auto after = [&](TDataStream& ds) {
          ds.WriteObject(fresh);
          ds.WriteObject(ListOf({}));
          ds.WriteObject(shared);
          ds.WriteObject(fresh);
        };
        auto refusedOut = makeOutput();
        const Bytes got = WriteAround(*refusedOut, limits, before, &graph, &refusal, after);
        auto cleanOut = makeOutput();
        const Bytes want = WriteAround(*cleanOut, limits, before, nullptr, nullptr, after);
        EXPECT_EQ(got, want);
      }
    }
  }
}

}  // namespace
}  // namespace bp
