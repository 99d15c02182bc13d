// A shared library that writes and reads a list of two banks, one of them twice, through a data
// stream over a bank, and reports whether the sharing came back.
#include <cstring>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"

extern "C" int GraphSaveRoundTrip() {
  bp::StartDataStreams();
  auto a = bp::TBank::Create(3);
  std::memcpy(a->Buf(), "abc", 3);
  auto list = bp::TList::Create();
  list->AddLast(a);
  list->AddLast(bp::TBank::Create(0));
  list->AddLast(a);
  auto file = bp::TBank::Create(0);
  bp::TDataStream::WithStream(bp::CreateBankStream(file))->WriteObject(list);
  auto back = bp::TDataStream::WithStream(bp::CreateBankStream(file))->ReadObject().As<bp::TList>();
  if (!back || back->Count() != 3) return 1;
  auto first = back->begin();
  bp::ObjectRef e0 = *first;
  ++first;
  ++first;
  return e0 == *first && e0.As<bp::TBank>()->Size() == 3 ? 0 : 1;
}
