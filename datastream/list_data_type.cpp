#include "datastream/list_data_type.h"

#include "datastream/payload_checks.h"
#include "platform/list.h"
#include "platform/raise.h"

namespace bp {

String TListDataType::Tag() const { return u"QVN.LinkedList.TList"; }

ObjectRef TListDataType::ReadObject(TStream& stream) {
  auto list = TList::Create();
  const Int count = stream.ReadInt();
  if (count <= 0) return list;
  auto describe = [&] { return String(u"List count ") + count + AtOffset(stream, 4); };
  const bool sized = RequireRecords(stream, count, describe);
  // A count the stream's size vouches for is charged at once; without a size, link by link.
  if (sized) ChargeReadBudget(stream, count * kReadCostPerListElement, describe);
  for (Int i = 0; i < count; ++i) {
    if (!sized) {
      // Past the end every record reads as Null: without a known size, stop there instead of
      // appending up to 2^31 of them.
      if (stream.Eof()) RaiseEndedEarly(stream, String(u"List of ") + count, i, count);
      ChargeReadBudget(stream, kReadCostPerListElement,
                       [&] { return AfterElements(stream, String(u"List of ") + count, i); });
    }
    list->AddLast(stream.ReadObject());
  }
  return list;
}

Int TListDataType::WriteObject(const ObjectRef& object, TStream& stream) {
  auto* list = FastCast<TList>(object.get());
  if (!list) throw DataStreamError(u"The list serializer cannot write " + object->ToString());
  stream.WriteInt(list->Count());
  list->ForEachValue([&](const ObjectRef& element) { stream.WriteObject(element); });
  return 0;
}

}  // namespace bp
