// For tests of the data streams: two programs' descriptions of one type in one process. A
// description made apart stays out of the chain (FindDataType never finds it): the objects of its
// C++ type write with it, and a reading on a thread with a ReadingAs finds it for its tag, as
// another program that described the tag otherwise would read.
#pragma once

#include "blockpuzzle/datastream/described.h"
#include "datastream/described_type.h"

namespace bp {

namespace described {
TDescribedType& MakeApart(TypeEntry&& entry, Ref<TDataType>& slot);
}  // namespace described

// Describes T (as Describe<T> does) apart from the chain, even under a tag another type holds.
template <typename T>
Ref<TDataType> DescribeApart() {
  return Ref<TDataType>(&described::MakeApart(described::EntryOf<T>(), described::Slot<T>()));
}

// While it lives, readings on this thread find `type` (a described type) for its tag.
class ReadingAs {
 public:
  explicit ReadingAs(const Ref<TDataType>& type);
  ~ReadingAs();
  ReadingAs(const ReadingAs&) = delete;
  ReadingAs& operator=(const ReadingAs&) = delete;

 private:
  const TDescribedType* _outer;
};

}  // namespace bp
