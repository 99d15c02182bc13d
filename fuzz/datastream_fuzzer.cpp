// libFuzzer target: arbitrary bytes through the data-stream reader and through datastream-dump's
// parser. Reading must end in objects or a raised error, never a crash; and whatever was read
// must write and read back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/module_startup.h"
#include "platform/bank.h"
#include "platform/raise.h"
#include "tools/dump_parser.h"

namespace {

using bp::ObjectRef;
using bp::Ref;

// Reads records until the end or the first raised error.
std::vector<ObjectRef> ReadAll(const Ref<bp::TStream>& source, bool& failed) {
  auto ds = bp::TDataStream::WithStream(source);
  std::vector<ObjectRef> objects;
  failed = false;
  try {
    while (!ds->Eof()) objects.push_back(ds->ReadObject());
  } catch (const bp::Raised&) {
    failed = true;
  }
  return objects;
}

Ref<bp::TBank> WriteAll(const std::vector<ObjectRef>& objects) {
  auto bank = bp::TBank::Create(0);
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(bank));
  for (const ObjectRef& o : objects) ds->WriteObject(o);
  return bank;
}

bool SameBytes(const bp::TBank& a, const bp::TBank& b) {
  return a.Size() == b.Size() && std::memcmp(a.Buf(), b.Buf(), static_cast<size_t>(a.Size())) == 0;
}

class NullSink final : public bp::dump::Sink {
 public:
  void Begin(const bp::dump::RecordInfo&, int) override {}
  void End(const bp::dump::RecordInfo&, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (bp::StartDataStreams(), true);
  (void)started;
  if (size > (1u << 20)) return 0;

  auto input = bp::TBank::Create(static_cast<bp::Int>(size));
  if (size) std::memcpy(input->Buf(), data, size);
  bool failed = false;
  const std::vector<ObjectRef> objects = ReadAll(bp::CreateBankStream(input), failed);

  // What was read is a valid graph: writing it, reading that and writing again is stable.
  auto first = WriteAll(objects);
  bool again = false;
  auto second = WriteAll(ReadAll(bp::CreateBankStream(first), again));
  if (again || !SameBytes(*first, *second)) {
    std::fprintf(stderr, "re-written stream did not read back to the same bytes\n");
    std::abort();
  }

  NullSink sink;
  try {
    bp::dump::ParseRecords(data, size, sink);
  } catch (const bp::dump::DumpError&) {
  }
  return 0;
}
