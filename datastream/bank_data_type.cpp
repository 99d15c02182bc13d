#include "datastream/bank_data_type.h"

#include <cstdlib>

#include "datastream/payload_checks.h"
#include "platform/bank.h"
#include "platform/raise.h"

namespace bp {

String TBankDataType::Tag() const { return u"QVN.Bank.TBank"; }

ObjectRef TBankDataType::ReadObject(TStream& stream) {
  const Int size = stream.ReadInt();
  if (size < 0) {
    throw DataStreamError(String(u"Bank size ") + size + AtOffset(stream, 4) + u" is negative");
  }
  RequireBlock(stream, size, [&] { return String(u"Bank size ") + size + AtOffset(stream, 4); });
  // Zeroed: what a short read leaves unfilled stays zero.
  Ref<TBank> bank = TBank::CreateZeroed(size);
  stream.ReadBytes(bank->Buf(), size);
  return bank;
}

Int TBankDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  auto* bank = FastCast<TBank>(object.get());
  if (!bank) throw DataStreamError(u"The bank serializer cannot write " + object->ToString());
  const Int size = bank->Size() > 0 ? bank->Size() : 0;
  stream.WriteInt(size);
  stream.WriteBytes(bank->Buf(), size);
  return 0;
}

}  // namespace bp
