#include "datastream/bank_data_type.h"

#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/record_format.h"
#include "platform/bank.h"
#include "platform/raise.h"

namespace bp {

namespace {
// The bank size read `back` bytes before the stream's position.
PayloadSubject BankSize(TStream& stream, Int size, int64_t back) {
  return SubjectAt(stream, back, String(u"Bank size ") + size);
}

// The size that starts every bank payload, with the checks that both ReadObject and Describe make
// on it; the size raw bytes follow.
Int ReadBankSize(TStream& stream) {
  const Int size = ReadPayloadInt(stream, u"Bank size");
  auto subject = [&] { return BankSize(stream, size, 4); };
  if (size < 0) RaiseBadValue(subject(), u"is negative");
  RequireBlock(stream, size, subject);
  ChargeReadBudget(stream, size, subject);
  return size;
}
}  // namespace

String TBankDataType::Tag() const { return kBankTag; }

ObjectRef TBankDataType::ReadObject(TStream& stream) {
  const Int size = ReadBankSize(stream);
  Ref<TBank> bank = TBank::CreateZeroed(size);
  // The base stream's ReadBytes: a block cut short is refused below in the words that a stream of
  // known size gives before reading.
  RequireDelivered(stream.TStream::ReadBytes(bank->Buf(), size), size,
                   [&](int64_t got) { return BankSize(stream, size, 4 + got); });
  return bank;
}

void TBankDataType::Describe(TStream& stream, PayloadSink& sink) {
  const Int size = ReadBankSize(stream);
  sink.IntField("size", size);
  RequireDelivered(SkipBytes(stream, size), size,
                   [&](int64_t got) { return BankSize(stream, size, 4 + got); });
}

void TBankDataType::CheckWritable(const ObjectRef& object) const {
  if (!FastCast<TBank>(object.get())) {
    RaiseNotWritable(u"The bank serializer cannot write " + object->ToString(), kBankTag);
  }
}

Int TBankDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  CheckWritable(object);
  auto* bank = FastCast<TBank>(object.get());
  const Int size = bank->Size() > 0 ? bank->Size() : 0;
  stream.WriteInt(size);
  stream.WriteBytes(bank->Buf(), size);
  return 0;
}

}  // namespace bp
