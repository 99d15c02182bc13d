// A million objects through one file: written with the "data" protocol, read back through a second
// data stream and compared object by object, with back references interleaved so that the reader's
// object table has to find objects far back after many doublings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "tests/datastream/stream_fixtures.h"
#include "tests/reliability/graph_compare.h"

namespace bp::testing {
namespace {

constexpr int kObjects = 1'000'000;
constexpr int kBackRefEvery = 997;  // after every 997th object: a back reference and a Null
constexpr int kBackRefDistance = 123'457;

Ref<TBank> BankFor(int i, int size) {
  auto b = TBank::Create(size);
  for (int k = 0; k < size; ++k) b->Buf()[k] = static_cast<uint8_t>(i * 7 + k * 31);
  return b;
}

// The i-th top-level object, the same every time it is asked for.
ObjectRef ObjectFor(int i) {
  switch (i % 10) {
    case 6: {
      auto pm = TPixmap::Create(1 + i % 3, 1 + i % 2, 1 + i % 6, 4);
      for (Int k = 0; k < pm->capacity; ++k) pm->pixels[k] = static_cast<uint8_t>(i + k);
      return pm;
    }
    case 7: {
      auto l = TList::Create();
      l->AddLast(BankFor(i, i % 5));
      l->AddLast(nullptr);
      l->AddLast(BankFor(i + 1, 2));
      return l;
    }
    case 8: {
      auto image = TImage::Create(1, 1, 1, i % 4);
      image->handle_x = static_cast<Float>(i) * 0.5f;
      image->pixmaps[0] = TPixmap::Create(1, 1, PF_A8, 1);
      image->pixmaps[0]->pixels[0] = static_cast<uint8_t>(i);
      return image;
    }
    case 9:
      return TList::Create();
    default:
      return BankFor(i, (i * 7) % 23);
  }
}

TEST(MillionObjects, WrittenToAFileAndReadBackNothingIsLost) {
  StartDataStreams();
  TempPath file("reliability_million");
  {
    std::vector<ObjectRef> written;
    written.reserve(kObjects);
    Ref<TStream> out = WriteStream(u"data::" + file.text());
    ASSERT_TRUE(out);
    for (int i = 0; i < kObjects; ++i) {
      written.push_back(ObjectFor(i));
      out->WriteObject(written.back());
      if (i % kBackRefEvery == kBackRefEvery - 1) {
        out->WriteObject(written[static_cast<size_t>(std::max(0, i - kBackRefDistance))]);
        out->WriteObject(nullptr);
      }
    }
    out->Close();
  }

  Ref<TStream> in = ReadStream(u"data::" + file.text());
  ASSERT_TRUE(in);
  std::vector<ObjectRef> read;
  read.reserve(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    read.push_back(in->ReadObject());
    const std::string d = GraphDifference(ObjectFor(i), read.back());
    ASSERT_EQ(d, "") << "object " << i;
    if (i % kBackRefEvery == kBackRefEvery - 1) {
      const ObjectRef again = in->ReadObject();
      ASSERT_EQ(again.get(), read[static_cast<size_t>(std::max(0, i - kBackRefDistance))].get())
          << "the back reference after object " << i;
      ASSERT_FALSE(in->ReadObject()) << "the Null record after object " << i;
    }
  }
  EXPECT_EQ(in->Eof(), 1) << "bytes left after the last record";
  EXPECT_FALSE(in->ReadObject());
}

}  // namespace
}  // namespace bp::testing
