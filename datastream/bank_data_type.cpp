#include "datastream/bank_data_type.h"

#include <cstring>
#include <vector>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/reader_tables.h"

namespace bp {

namespace {
// The bank size read `back` bytes before the stream's position.
ValueAt BankSize(TDataStream& stream, Int size, int64_t back) {
  return stream.ValueBack(back, String(u"Bank size ") + size);
}

// The size that starts every bank payload, with the checks that both ReadObject and Describe make
// on it; the size raw bytes follow. True when the stream vouches for them.
bool ReadBankSize(TDataStream& stream, Int& size) {
  size = stream.ReadSize(u"Bank size");
  return stream.ClaimBlock(size, size, [&] { return BankSize(stream, size, 4); });
}
}  // namespace

String TBankDataType::Tag() const { return kBankTag; }

ObjectRef TBankDataType::ReadObject(TStream& in) {
  TDataStream& stream = DataStreamOf(in);
  Int size = 0;
  auto subject = [&](int64_t got) { return BankSize(stream, size, 4 + got); };
  if (ReadBankSize(stream, size)) {
    Ref<TBank> bank = TBank::CreateZeroed(size);
    stream.ReadBlock(bank->Buf(), size, subject);
    return bank;
  }
  const std::vector<uint8_t> bytes = stream.ReadGrowingBlock(size, subject);
  Ref<TBank> bank = TBank::Create(size);
  if (size > 0) std::memcpy(bank->Buf(), bytes.data(), bytes.size());
  return bank;
}

void TBankDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  Int size = 0;
  ReadBankSize(stream, size);
  sink.IntField("size", size);
  const int64_t got = SkipBytes(stream, size);
  if (got < size) stream.RaiseBlockCut(BankSize(stream, size, 4 + got), size, got);
}

void TBankDataType::CheckWritable(const ObjectRef& object) const {
  if (!FastCast<TBank>(object.get())) {
    RaiseNotWritable(u"The bank serializer cannot write " + object->ToString(), kBankTag);
  }
}

Int TBankDataType::WriteObject(const ObjectRef& object, TStream& out) {
  TDataStream& stream = DataStreamToWrite(out);
  CheckWritable(object);
  auto* bank = FastCast<TBank>(object.get());
  const Int size = bank->Size() > 0 ? bank->Size() : 0;
  stream.ChargeRead(size, [&] { return BankSize(stream, size, 0); });
  stream.WriteInt(size);
  stream.WriteBytes(bank->Buf(), size);
  return 0;
}

}  // namespace bp
