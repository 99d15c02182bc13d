// datastream-consumer [FILE]: writes a graph of banks, a list and a pixmap to FILE (default
// "graph.data") through a "data::" URL, reads it back and checks it. Exit status 0 when every value
// and the sharing came back, 1 with the reason on standard error otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"

namespace {

using bp::ObjectRef;
using bp::Ref;

Ref<bp::TBank> BankOf(const std::string& bytes) {
  auto bank = bp::TBank::Create(static_cast<bp::Int>(bytes.size()));
  std::memcpy(bank->Buf(), bytes.data(), bytes.size());
  return bank;
}

std::string BytesOf(const bp::TBank& bank) {
  return std::string(reinterpret_cast<const char*>(bank.Buf()), static_cast<size_t>(bank.Size()));
}

// A 2 x 2 RGBA pixmap whose bytes count up from `first`.
Ref<bp::TPixmap> CountingPixmap(uint8_t first) {
  auto pm = bp::TPixmap::Create(2, 2, bp::PF_RGBA8888);
  for (bp::Int y = 0; y < 2; ++y) {
    for (int i = 0; i < 8; ++i) pm->PixelPtr(0, y)[i] = static_cast<uint8_t>(first + y * 8 + i);
  }
  return pm;
}

// Raises a plain error with `what` when `ok` is false.
void Check(bool ok, const char* what) {
  if (!ok) throw bp::Raised(bp::FromUtf8(std::string("check failed: ") + what));
}

int Run(const std::string& path) {
  bp::StartDataStreams();  // the serializers and the "data" protocol; opens no window
  const bp::String url = u"data::" + bp::FromUtf8(path);

  // The graph: [A, A, B, Null, P]; A is one bank in two places.
  auto a = BankOf("shared");
  auto list = bp::TList::Create();
  list->AddLast(a);
  list->AddLast(a);
  list->AddLast(BankOf("other"));
  list->AddLast(nullptr);
  list->AddLast(CountingPixmap(10));

  Ref<bp::TStream> out = bp::WriteStream(url);
  Check(out != nullptr, "the file opens for writing");
  out->WriteObject(list);
  out->Close();  // a data stream does not close what it wraps on release; Close does

  Ref<bp::TStream> in = bp::ReadStream(url);
  Check(in != nullptr, "the file opens for reading");
  auto back = in->ReadObject().As<bp::TList>();
  Check(in->ReadObject() == nullptr, "nothing follows the list");
  in->Close();

  Check(back != nullptr, "the first record is a list");
  Check(back->Count() == 5, "the list has 5 elements");
  std::vector<ObjectRef> e(back->begin(), back->end());
  auto a0 = e[0].As<bp::TBank>();
  auto b = e[2].As<bp::TBank>();
  auto pm = e[4].As<bp::TPixmap>();
  Check(a0 && BytesOf(*a0) == "shared", "element 0 is the bank \"shared\"");
  Check(e[1] == e[0], "elements 0 and 1 are one and the same bank");
  Check(b && BytesOf(*b) == "other", "element 2 is the bank \"other\"");
  Check(e[3] == nullptr, "element 3 is Null");
  Check(pm && pm->width == 2 && pm->height == 2 && pm->format == bp::PF_RGBA8888,
        "element 4 is a 2 x 2 RGBA pixmap");
  const auto expected = CountingPixmap(10);
  for (bp::Int y = 0; y < 2; ++y) {
    Check(std::memcmp(pm->PixelPtr(0, y), expected->PixelPtr(0, y), 8) == 0,
          "the pixmap's rows came back");
  }
  std::printf("datastream-consumer: ok: 5 elements, one bank shared twice, a 2 x 2 pixmap (%s)\n",
              path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "graph.data";
  try {
    return Run(path);
  } catch (const bp::Raised& e) {
    std::fprintf(stderr, "datastream-consumer: %s\n", e.what());
    return 1;
  }
}
