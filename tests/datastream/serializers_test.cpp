// Payloads of the bank, list, pixmap and image serializers: exact bytes and what reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "datastream/data_stream.h"
#include "datastream/data_stream_peer.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/pixmap.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::ReaderOf;
using testing::Written;

// The payload of the single object record `bytes` holds: what follows kind byte and tag line.
Bytes PayloadOf(const Bytes& bytes, const std::string& tag) {
  const size_t header = 1 + tag.size() + 2;
  EXPECT_GE(bytes.size(), header);
  return Bytes(bytes.begin() + static_cast<long>(header), bytes.end());
}

Bytes WrittenAlone(const ObjectRef& o) {
  return Written([&](TDataStream& ds) { ds.WriteObject(o); });
}

ObjectRef RoundTrip(const ObjectRef& o) { return ReaderOf(WrittenAlone(o))->ReadObject(); }

// ---- banks ----

TEST(BankSerializer, PayloadIsSizeThenBytesAndReadsBackOwnedAndUnlocked) {
  testing::StartDataStreams();
  uint8_t outside[5] = {7, 8, 9, 10, 11};
  auto grown = TBank::Create(1);
  grown->Resize(3);  // capacity beyond size: only the size is written
  grown->Resize(2);
  std::memcpy(grown->Buf(), "\x07\x08", 2);
  auto locked = TBank::Create(3);
  std::memcpy(locked->Buf(), "\x07\x08\x09", 3);
  locked->Lock();
  struct Case {
    const char* name;
    Ref<TBank> bank;
    Bytes payload;
  } cases[] = {
      {"7 8 9", locked, {3, 0, 0, 0, 7, 8, 9}},
      {"empty", TBank::Create(0), {0, 0, 0, 0}},
      {"size below capacity", grown, {2, 0, 0, 0, 7, 8}},
      {"borrowed memory", TBank::CreateStatic(outside, 3), {3, 0, 0, 0, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = WrittenAlone(c.bank);
    EXPECT_EQ(PayloadOf(bytes, "QVN.Bank.TBank"), c.payload) << c.name;
    auto back = ReaderOf(bytes)->ReadObject().As<TBank>();
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->Size(), c.bank->Size()) << c.name;
    EXPECT_EQ(back->Capacity(), c.bank->Size()) << c.name;
    EXPECT_EQ(back->LockCount(), 0) << c.name;
    EXPECT_EQ(testing::BytesOf(*back), testing::BytesOf(*c.bank)) << c.name;
  }
}

// ---- lists ----

TEST(ListSerializer, CountThenElementsWithNullForNonData) {
  testing::StartDataStreams();
  auto list = TList::Create();
  list->AddLast(nullptr);
  list->AddLast(TString::Create(u"x"));
  list->AddLast(TBank::Create(0));
  Bytes want;
  AppendInt(want, 3);
  Append(want, {0, 0, 2});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 0);
  EXPECT_EQ(PayloadOf(WrittenAlone(list), "QVN.LinkedList.TList"), want);
  auto back = RoundTrip(list).As<TList>();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->First(), nullptr);
  EXPECT_EQ(back->FirstLink()->NextLink()->Value(), nullptr);
  EXPECT_TRUE(back->Last().Is<TBank>());

  EXPECT_EQ(PayloadOf(WrittenAlone(TList::Create()), "QVN.LinkedList.TList"), (Bytes{0, 0, 0, 0}));
}

TEST(ListSerializer, CountOfZeroOrLessReadsEmpty) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    Bytes bytes = {1};
    AppendTag(bytes, "QVN.LinkedList.TList");
    AppendInt(bytes, count);
    Append(bytes, {0});  // a following record stays where it is
    auto ds = ReaderOf(bytes);
    auto list = ds->ReadObject().As<TList>();
    ASSERT_TRUE(list) << count;
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(ds->Pos(), static_cast<int64_t>(bytes.size()) - 1);
  }
}

TEST(ListSerializer, SelfContainingListsReadBackWithNullInPlaceOfTheCycle) {
  testing::StartDataStreams();
  auto outer = TList::Create();
  auto inner = TList::Create();
  outer->AddLast(TBank::Create(0));
  outer->AddLast(outer);  // directly
  outer->AddLast(inner);
  inner->AddLast(outer);  // through a nested list
  auto back = RoundTrip(outer).As<TList>();
  outer->Clear();  // break the cycle of the original
  inner->Clear();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->FirstLink()->NextLink()->Value(), nullptr);
  auto innerBack = back->Last().As<TList>();
  ASSERT_TRUE(innerBack);
  ASSERT_EQ(innerBack->Count(), 1);
  EXPECT_EQ(innerBack->First(), nullptr);
}

// ---- pixmaps ----

Ref<TPixmap> Filled(Int w, Int h, Int format) {
  auto pm = TPixmap::Create(w, h, format, 4);
  for (Int i = 0; i < pm->capacity; ++i) pm->pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  return pm;
}

TEST(PixmapSerializer, RowsWithoutPaddingReadBackWithPitchRoundedToFour) {
  testing::StartDataStreams();
  auto pm = Filled(3, 2, 3);  // 9 bytes of pixels per row, pitch 12
  ASSERT_EQ(pm->pitch, 12);
  Bytes want;
  AppendInt(want, 3);
  AppendInt(want, 2);
  AppendInt(want, 3);
  want.insert(want.end(), pm->pixels, pm->pixels + 9);
  want.insert(want.end(), pm->pixels + 12, pm->pixels + 21);
  const Bytes bytes = WrittenAlone(pm);
  EXPECT_EQ(PayloadOf(bytes, "QVN.Pixmap.TPixmap"), want);
  EXPECT_EQ(want.size(), 30u);

  auto back = ReaderOf(bytes)->ReadObject().As<TPixmap>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->format, 3);
  EXPECT_EQ(back->pitch, 12);
  EXPECT_EQ(back->capacity, 24);
  EXPECT_EQ(back->_source, nullptr);
  for (Int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(back->PixelPtr(0, y), pm->PixelPtr(0, y), 9), 0) << "row " << y;
    for (Int x = 9; x < 12; ++x) EXPECT_EQ(back->PixelPtr(0, y)[x], 0) << "spare byte " << x;
  }
}

TEST(PixmapSerializer, FormatsAndEmptyShapes) {
  testing::StartDataStreams();
  struct Case {
    Int w, h, format;
    size_t payload;
    Int pitch;
  } cases[] = {
      {3, 2, 5, 12 + 24, 12}, {3, 2, 0, 12, 0}, {0, 5, 3, 12, 0},
      {4, 0, 1, 12, 4},       {5, 1, 1, 17, 8},
  };
  for (const Case& c : cases) {
    auto pm = Filled(c.w, c.h, c.format);
    const Bytes bytes = WrittenAlone(pm);
    EXPECT_EQ(PayloadOf(bytes, "QVN.Pixmap.TPixmap").size(), c.payload) << c.w << "x" << c.h;
    auto back = ReaderOf(bytes)->ReadObject().As<TPixmap>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pitch, c.pitch);
    EXPECT_EQ(back->capacity, c.pitch * c.h);
  }
}

TEST(PixmapSerializer, WindowWritesItsOwnPixelsAndReadsBackIndependent) {
  testing::StartDataStreams();
  auto big = Filled(8, 8, 5);
  auto window = big->Window(2, 3, 2, 2);
  auto back = RoundTrip(window).As<TPixmap>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->_source, nullptr);
  EXPECT_EQ(back->capacity, 16);
  EXPECT_EQ(back->pitch, 8);
  for (Int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(back->PixelPtr(0, y), window->PixelPtr(0, y), 8), 0);
  }
}

// ---- images ----

TEST(ImageSerializer, FieldsSlotsAndAnEmptySlotKeepTheRecordsInStep) {
  testing::StartDataStreams();
  auto pm = Filled(1, 1, 1);
  auto image = TImage::Create(16, 8, 3, 5);
  image->mask_r = 1;
  image->mask_g = 2;
  image->mask_b = 3;
  image->handle_x = 0.5f;
  image->handle_y = -2.0f;
  image->pixmaps[0] = pm;
  image->pixmaps[2] = pm;  // slot 1 empty
  Bytes want;
  for (int32_t v : {16, 8, 5, 1, 2, 3}) AppendInt(want, v);
  Append(want, {0, 0, 0, 0x3F, 0, 0, 0, 0xC0});
  AppendInt(want, 3);
  Append(want, {2});
  AppendTag(want, "QVN.Pixmap.TPixmap");
  for (int32_t v : {1, 1, 1}) AppendInt(want, v);
  want.push_back(pm->pixels[0]);
  Append(want, {0, 255, 2, 0, 0, 0});
  EXPECT_EQ(PayloadOf(WrittenAlone(image), "qvn.draw2.TImage"), want);

  auto back = RoundTrip(image).As<TImage>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 16);
  EXPECT_EQ(back->height, 8);
  EXPECT_EQ(back->flags, 5);
  EXPECT_EQ(back->mask_b, 3);
  EXPECT_EQ(back->handle_x, 0.5f);
  EXPECT_EQ(back->handle_y, -2.0f);
  ASSERT_EQ(back->pixmaps.size(), 3u);
  EXPECT_TRUE(back->pixmaps[0]);
  EXPECT_EQ(back->pixmaps[1], nullptr);
  EXPECT_EQ(back->pixmaps[2], back->pixmaps[0]);
  EXPECT_EQ(back->frames, std::vector<Ref<TImageFrame>>(3));
  EXPECT_EQ(back->seqs, std::vector<Int>(3, 0));
}

TEST(ImageSerializer, NoSlotsOrACountBelowOneReadBackWithEmptyArrays) {
  testing::StartDataStreams();
  const Bytes empty = PayloadOf(WrittenAlone(TImage::Create()), "qvn.draw2.TImage");
  EXPECT_EQ(empty, Bytes(36, 0));
  for (int32_t count : {0, -7}) {
    Bytes bytes = {1};
    AppendTag(bytes, "qvn.draw2.TImage");
    for (int i = 0; i < 8; ++i) AppendInt(bytes, 0);
    AppendInt(bytes, count);
    auto back = ReaderOf(bytes)->ReadObject().As<TImage>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->pixmaps.empty() && back->frames.empty() && back->seqs.empty());
  }
}

TEST(ImageSerializer, NonPixmapSlotRecordsReadAsNull) {
  testing::StartDataStreams();
  Bytes bytes = {1};
  AppendTag(bytes, "qvn.draw2.TImage");
  for (int i = 0; i < 8; ++i) AppendInt(bytes, 0);
  AppendInt(bytes, 2);
  Append(bytes, {2});
  AppendTag(bytes, "QVN.Bank.TBank");
  AppendInt(bytes, 0);
  Append(bytes, {255, 2, 0, 0, 0});
  auto ds = ReaderOf(bytes);
  auto back = ds->ReadObject().As<TImage>();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->pixmaps.size(), 2u);
  EXPECT_EQ(back->pixmaps[0], nullptr);
  EXPECT_EQ(back->pixmaps[1], nullptr);
  EXPECT_TRUE(TDataStreamPeer::Datas(*ds)[2].Is<TBank>()) << "the bank still took its id";
}

TEST(SharedObjects, PixmapSharedByTwoImagesAndAListReadsBackShared) {
  testing::StartDataStreams();
  auto pm = Filled(2, 2, 5);
  auto a = TImage::Create(2, 2, 1, 0);
  auto b = TImage::Create(2, 2, 1, 0);
  a->pixmaps[0] = pm;
  b->pixmaps[0] = pm;
  auto list = TList::Create();
  list->AddLast(a);
  list->AddLast(b);
  list->AddLast(pm);
  auto back = RoundTrip(list).As<TList>();
  ASSERT_TRUE(back);
  auto a1 = back->First().As<TImage>();
  auto b1 = back->FirstLink()->NextLink()->Value().As<TImage>();
  ASSERT_TRUE(a1 && b1);
  EXPECT_TRUE(a1->pixmaps[0]);
  EXPECT_EQ(a1->pixmaps[0], b1->pixmaps[0]);
  EXPECT_EQ(ObjectRef(a1->pixmaps[0]), back->Last());
}

}  // namespace
}  // namespace bp
