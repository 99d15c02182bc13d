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
  const bool sized = RequireRecords(
      stream, count, [&] { return String(u"List count ") + count + AtOffset(stream, 4); });
  for (Int i = 0; i < count; ++i) {
    // Past the end every record reads as Null: without a known size, stop there instead of
    // appending up to 2^31 of them.
    if (!sized && stream.Eof()) RaiseEndedEarly(stream, String(u"List of ") + count, i, count);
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
