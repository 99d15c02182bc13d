/*
 * Reads and writes linked lists as step machines that an outside walk drives: a Begin step handles
 * the count, then a Next step runs once per nested record. A step returns true while another
 * record is due and false when the payload is done. The progress between steps lives in the
 * OpenPayload or OpenWrite passed in, so the two step objects hold no state and one constant of
 * each serves all calls.
 */
#include "datastream/list_data_type.h"

#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/payload_checks.h"
#include "datastream/payload_description.h"
#include "datastream/reader_tables.h"

namespace bp {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void RaiseElementOverBudget(TDataStream& stream, Int count,
                                                                   Int done) {
  RaiseOverReadBudget(ElementOf(stream, String(u"List of ") + count, done), kReadCostPerListElement,
                      stream.ReadBudgetUsed(), stream.Limits().readBudget);
}

// The one reading of a list payload, for reading and describing: the count (as the field "count"
// when described), then each nested record, charged as it comes (payload_checks.h).
class ListReading final : public PayloadSteps {
 public:
  bool Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const override {
    const Int count = ds.ReadInt(u"List count");
    if (sink) {
      sink->IntField("count", count);
    } else {
      open.object = TList::Create();
    }
    // A count of zero or less ends the payload here, so Next never runs and the budget checks
    // below see only positive counts.
    if (count <= 0) return false;
    RefuseVouchedRecordsOverBudget(ds, count, kReadCostPerListElement, [&ds, count] {
      return ds.ValueBack(4, String(u"List count ") + count);
    });
    open.count = count;
    open.index = 0;
    return ChargeElement(ds, open);
  }
  // The child belongs to the element charged by the step before. With a count of 3, Begin charges
  // element 0, the first two calls charge elements 1 and 2, and the third adds its child and
  // returns false without charging.
  bool Next(TDataStream& ds, OpenPayload& open, ObjectRef child, PayloadSink* sink) const override {
    if (!sink) static_cast<TList&>(*open.object).AddLast(child);
    if (++open.index == open.count) return false;
    return ChargeElement(ds, open);
  }

 private:
  // Runs before the nested record is read, so open.index is the number of elements already
  // finished when the error is raised.
  static bool ChargeElement(TDataStream& ds, OpenPayload& open) {
    if (!ds.State().walk.TryCharge(kReadCostPerListElement)) {
      RaiseElementOverBudget(ds, open.count, open.index);
    }
    return true;
  }
};

// The payload written: the count, then each element, first to last.
class ListWriting final : public WritingSteps {
 public:
  bool WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const override {
    auto* list = FastCast<TList>(open.object.get());
    if (!list) {
      RaiseNotWritable(u"The list serializer cannot write " + open.object->ToString(), kListTag);
    }
    const Int count = list->Count();
    // The cost of the whole list is charged before the count goes out. The count is widened to 64
    // bits first, so the product cannot overflow Int.
    ds.ChargeRead(int64_t{count} * kReadCostPerListElement,
                  [&] { return ds.ValueBack(0, String(u"List count ") + count); });
    ds.WriteInt(count);
    // An empty list has no first link: its payload is the count 0 alone, and Element returns
    // false.
    open.held = list->FirstLink();
    return Element(open, child);
  }
  bool WriteNext(TDataStream&, OpenWrite& open, const ObjectRef*& child) const override {
    open.held = static_cast<TLink&>(*open.held).NextLink();
    return Element(open, child);
  }

 private:
  // The element of the link the payload holds, which keeps it alive.
  static bool Element(OpenWrite& open, const ObjectRef*& child) {
    if (!open.held) return false;
    // Points into the link instead of copying the reference, so it must not be used after
    // WriteNext replaces open.held.
    child = &static_cast<TLink&>(*open.held).Value();
    return true;
  }
};

const ListReading kReading;
const ListWriting kWriting;

}  // namespace

String TListDataType::Tag() const { return kListTag; }

ObjectRef TListDataType::ReadObject(TStream& in) {
  return ReadInNativeSteps(kReading, DataStreamOf(in), nullptr);
}

void TListDataType::Describe(TDataStream& stream, PayloadSink& sink, const void*) {
  // With a sink no list is created, so the returned object is ignored.
  ReadInNativeSteps(kReading, stream, &sink);
}

const PayloadSteps& TListDataType::Steps() { return kReading; }

void TListDataType::CheckWritable(const ObjectRef& object) const {
  if (!FastCast<TList>(object.get())) {
    RaiseNotWritable(u"The list serializer cannot write " + object->ToString(), kListTag);
  }
}

Int TListDataType::WriteObject(const ObjectRef& object, TStream& out) {
  WriteInNativeSteps(kWriting, DataStreamToWrite(out), object);
  return 0;
}

const PayloadSteps& TListDataType::ReadSteps() const { return kReading; }
const WritingSteps& TListDataType::WriteSteps() const { return kWriting; }

}  // namespace bp
