/*
 * Stores a linked list as a count followed by one nested record per element. Reading and
 * describing share one template for that walk and differ just in two callbacks, so a payload is
 * checked the same way in both. Writing checks the object's kind and charges the read cost before
 * it puts out the count.
 */
#include "datastream/list_data_type.h"

#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/reader_tables.h"
#include "platform/list.h"
#include "platform/raise.h"

namespace bp {

namespace {
// The one reading of a list payload, for ReadObject and Describe: the count, handed to
// `counted(count)` as stored, then `element()` once for each nested record, which `element` must
// read.
template <typename Counted, typename Element>
void ReadListPayload(TDataStream& stream, Counted&& counted, Element&& element) {
  const Int count = stream.ReadInt(u"List count");
  // Runs before the early return, so a description reports a count of 0 or -2 as stored, though no
  // element follows.
  counted(count);
  if (count <= 0) return;
  ForEachNestedRecord(
      stream, count, kReadCostPerListElement,
      [&stream, count] { return stream.ValueBack(4, String(u"List count ") + count); },
      [count] { return String(u"List of ") + count; }, element);
}
}  // namespace

String TListDataType::Tag() const { return kListTag; }

ObjectRef TListDataType::ReadObject(TStream& in) {
  TDataStream& stream = DataStreamOf(in);
  auto list = TList::Create();
  ReadListPayload(
      stream, [](Int) {}, [&] { list->AddLast(stream.ReadObject()); });
  return list;
}

void TListDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  // The object read is dropped; the call is still needed to move the stream past each record.
  ReadListPayload(
      stream, [&](Int count) { sink.IntField("count", count); }, [&] { stream.ReadObject(); });
}

void TListDataType::CheckWritable(const ObjectRef& object) const {
  if (!FastCast<TList>(object.get())) {
    RaiseNotWritable(u"The list serializer cannot write " + object->ToString(), kListTag);
  }
}

Int TListDataType::WriteObject(const ObjectRef& object, TStream& out) {
  TDataStream& stream = DataStreamToWrite(out);
  CheckWritable(object);
  auto* list = FastCast<TList>(object.get());
  const Int count = list->Count();
  // Widened before multiplying, so a large count cannot overflow Int. Charged before the count is
  // written.
  stream.ChargeRead(int64_t{count} * kReadCostPerListElement,
                    [&] { return stream.ValueBack(0, String(u"List count ") + count); });
  stream.WriteInt(count);
  list->ForEachValue([&](const ObjectRef& element) { stream.WriteObject(element); });
  return 0;
}

}  // namespace bp
