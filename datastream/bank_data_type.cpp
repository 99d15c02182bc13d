#include "datastream/bank_data_type.h"

#include <cstdlib>

#include "datastream/payload_checks.h"
#include "platform/bank.h"
#include "platform/raise.h"

namespace bp {

namespace {
// A bank owning `size` zeroed bytes: what a short read leaves unfilled stays zero.
Ref<TBank> NewZeroedBank(Int size) {
  void* p = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (!p) throw Raised(String(u"Out of memory allocating a bank of ") + size + u" bytes");
  auto bank = New<TBank>();
  bank->_buf = static_cast<uint8_t*>(p);
  bank->_size = bank->_capacity = size;
  return bank;
}
}  // namespace

String TBankDataType::Tag() const { return u"QVN.Bank.TBank"; }

ObjectRef TBankDataType::ReadObject(TStream& stream) {
  const Int size = stream.ReadInt();
  if (size < 0) {
    throw DataStreamError(String(u"Bank size ") + size + AtOffset(stream, 4) + u" is negative");
  }
  auto describe = [&](int64_t back = 0) {
    return String(u"Bank size ") + size + AtOffset(stream, 4 + back);
  };
  RequireBlock(stream, size, describe);
  ChargeReadBudget(stream, size, describe);
  Ref<TBank> bank = NewZeroedBank(size);
  RequireDelivered(stream.ReadBytes(bank->_buf, size), size, describe);
  return bank;
}

Int TBankDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  auto* bank = FastCast<TBank>(object.get());
  if (!bank) throw DataStreamError(u"The bank serializer cannot write " + object->ToString());
  const Int size = bank->_size > 0 ? bank->_size : 0;
  stream.WriteInt(size);
  stream.WriteBytes(bank->_buf, size);
  return 0;
}

}  // namespace bp
