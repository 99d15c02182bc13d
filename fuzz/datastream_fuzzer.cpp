// libFuzzer target: arbitrary bytes through the data-stream reader and through datastream-dump's
// record walk. Reading must end in objects or a raised error, never a crash; whatever was read
// must write and read back to the same bytes; and the walk must agree with the reader on every
// top-level record (offset, kind, object ids, what a back reference yields), or both must refuse.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/module_startup.h"
#include "datastream/payload_description.h"
#include "datastream/record_format.h"
#include "platform/bank.h"
#include "platform/raise.h"
#include "tools/dump_parser.h"

namespace {

using bp::ObjectRef;
using bp::Ref;

// A top-level record as the reader met it.
struct ReadRecord {
  int64_t offset;
  bp::Int idBefore, idAfter;  // the data stream's last object id before and after it
  ObjectRef object;
};

struct Reading {
  Ref<bp::TDataStream> ds;
  std::vector<ReadRecord> records;
  bool failed = false;
};

// Reads records until the end or the first raised error.
Reading ReadAll(const Ref<bp::TStream>& source) {
  Reading r;
  r.ds = bp::TDataStream::WithStream(source);
  try {
    while (!r.ds->Eof()) {
      ReadRecord rec{r.ds->Pos(), r.ds->DataId(), 0, nullptr};
      rec.object = r.ds->ReadObject();
      rec.idAfter = r.ds->DataId();
      r.records.push_back(std::move(rec));
    }
  } catch (const bp::Raised&) {
    r.failed = true;
  }
  return r;
}

std::vector<ObjectRef> Objects(const Reading& r) {
  std::vector<ObjectRef> out;
  for (const ReadRecord& rec : r.records) out.push_back(rec.object);
  return out;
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

// The walk's top-level records, each with the last object id given by its end.
class TopLevel final : public bp::dump::Sink {
 public:
  struct Record {
    bp::dump::RecordInfo info;
    int32_t idAfter = 0;
  };
  void Begin(const bp::dump::RecordInfo& r, int depth) override {
    if (r.kind == bp::dump::RecordInfo::Kind::kObject) _lastId = std::max(_lastId, r.objectId);
    if (depth == 0) _open = {r, 0};
  }
  void End(const bp::dump::RecordInfo&, int depth) override {
    if (depth != 0) return;
    _open.idAfter = _lastId;
    done.push_back(_open);
  }
  std::vector<Record> done;  // top-level records walked to their end

 private:
  Record _open;
  int32_t _lastId = 0;
};

// The walk with the tags this reader knows: in a program without a window no graphics driver
// serves "QVN.Graphics.TGraphics", so the reader refuses such a record and the walk must too.
const bp::PayloadDescription* KnownToReader(const bp::String& tag) {
  return bp::FindDataType(tag) ? bp::FindPayloadDescription(tag) : nullptr;
}

[[noreturn]] void Disagree(size_t record, const std::string& what) {
  std::fprintf(stderr,
               "datastream-dump's walk and the reader disagree at top-level record %zu: %s\n",
               record, what.c_str());
  std::abort();
}

void CompareRecord(size_t i, const TopLevel::Record& d, const ReadRecord& r,
                   const bp::TDataStream& ds) {
  using Kind = bp::dump::RecordInfo::Kind;
  const bp::dump::RecordInfo& info = d.info;
  if (info.offset != r.offset) {
    Disagree(i, "the walk starts it at offset " + std::to_string(info.offset) + ", the reader at " +
                    std::to_string(r.offset));
  }
  if (d.idAfter != r.idAfter) {
    Disagree(i, "object ids up to " + std::to_string(d.idAfter) + " in the walk, " +
                    std::to_string(r.idAfter) + " in the reader");
  }
  switch (info.kind) {
    case Kind::kNull:
      if (r.object) Disagree(i, "a null record read as an object");
      break;
    case Kind::kBackReference:
      if (info.readsNull != !r.object) {
        Disagree(i, "back reference to #" + std::to_string(info.ref) +
                        (info.readsNull ? " reads as an object" : " reads as null"));
      }
      break;
    case Kind::kObject: {
      if (info.objectId != r.idBefore + 1) {
        Disagree(i, "object #" + std::to_string(info.objectId) + " in the walk, #" +
                        std::to_string(r.idBefore + 1) + " in the reader");
      }
      const auto data = r.object.As<bp::TData>();
      if (!data || ds.Datas()[static_cast<size_t>(info.objectId)] != r.object) {
        Disagree(i, "object #" + std::to_string(info.objectId) + " is not in the reader's table");
      }
      if (bp::ToUtf8(data->DataType()->Tag()) != info.type) {
        Disagree(i, "type \"" + info.type + "\" in the walk, \"" +
                        bp::ToUtf8(data->DataType()->Tag()) + "\" in the reader");
      }
      break;
    }
  }
}

void CompareWalkWithReader(const uint8_t* data, size_t size, const Reading& reading) {
  TopLevel walk;
  const char* refusal = nullptr;
  bool truncated = false;
  std::string message;
  try {
    bp::dump::ParseRecords(data, size, walk, &KnownToReader);
  } catch (const bp::dump::DumpError& e) {
    refusal = "refused";
    truncated = e.Truncated();
    message = e.what();
  }
  const size_t walked = walk.done.size(), read = reading.records.size();
  for (size_t i = 0; i < std::min(walked, read); ++i) {
    CompareRecord(i, walk.done[i], reading.records[i], *reading.ds);
  }
  if (!refusal && reading.failed) Disagree(read, "the reader refuses it, the walk does not");
  if (refusal && !reading.failed) {
    // Only the walk's strictness about a file cut short may part them: the reader then reads the
    // missing bytes as zeros, in the one record the walk did not finish.
    if (!truncated) Disagree(walked, "the walk refuses it (" + message + "), the reader does not");
    if (read != walked + 1) {
      Disagree(walked, "the walk stops at a cut (" + message + ") after " + std::to_string(walked) +
                           " records, the reader reads " + std::to_string(read));
    }
    return;
  }
  if (walked != read) {
    Disagree(std::min(walked, read), std::to_string(walked) + " records in the walk, " +
                                         std::to_string(read) + " in the reader");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (bp::StartDataStreams(), true);
  (void)started;
  if (size > (1u << 20)) return 0;

  auto input = bp::TBank::Create(static_cast<bp::Int>(size));
  if (size) std::memcpy(input->Buf(), data, size);
  const Reading reading = ReadAll(bp::CreateBankStream(input));

  // What was read is a valid graph: writing it, reading that and writing again is stable.
  auto first = WriteAll(Objects(reading));
  const Reading again = ReadAll(bp::CreateBankStream(first));
  auto second = WriteAll(Objects(again));
  if (again.failed || !SameBytes(*first, *second)) {
    std::fprintf(stderr, "re-written stream did not read back to the same bytes\n");
    std::abort();
  }

  CompareWalkWithReader(data, size, reading);
  return 0;
}
