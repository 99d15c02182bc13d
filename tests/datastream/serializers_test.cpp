// Payloads of the bank, list, pixmap and image serializers: exact bytes and what reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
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
  // One kind byte, the tag, then CR and LF: 17 bytes for the 14 characters of "QVN.Bank.TBank".
  // This holds for the first record of its type, since later ones carry no tag.
  const size_t header = 1 + tag.size() + 2;
  EXPECT_GE(bytes.size(), header);
  return Bytes(bytes.begin() + static_cast<long>(header), bytes.end());
}

// A stream of its own makes `o` object 1 with kind byte 1, so the tag is written in full and the
// expected bytes don't depend on earlier writes.
Bytes WrittenAlone(const ObjectRef& o) {
  return Written([&](TDataStream& ds) { ds.WriteObject(o); });
}

ObjectRef RoundTrip(const ObjectRef& o) { return ReaderOf(WrittenAlone(o))->ReadObject(); }

// ---- banks ----

TEST(BankSerializer, PayloadIsSizeThenBytesAndReadsBackOwnedAndUnlocked) {
  testing::StartDataStreams();
  // Two bytes more than the borrowed bank covers, so a write that ran past its size of 3 would
  // show 10 and 11 in the payload.
  uint8_t outside[5] = {7, 8, 9, 10, 11};
  auto grown = TBank::Create(1);
  grown->Resize(3);  // capacity beyond size: only the size is written
  grown->Resize(2);
  std::memcpy(grown->Buf(), "\x07\x08", 2);
  auto locked = TBank::Create(3);
  std::memcpy(locked->Buf(), "\x07\x08\x09", 3);
  // A lock doesn't stop the bank from being written, and it is not part of the payload: the bank
  // read back has a lock count of 0.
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
    // Compared with the original's size, not its capacity: the bank that was grown to 3 and cut to
    // 2 comes back with room for exactly 2.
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
  // Null is kind byte 0, and the TString, which has no serializer, is written the same way. The
  // bank gets 2 because the list already took type id 1.
  Append(want, {0, 0, 2});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 0);
  EXPECT_EQ(PayloadOf(WrittenAlone(list), "QVN.LinkedList.TList"), want);
  auto back = RoundTrip(list).As<TList>();
  ASSERT_TRUE(back);
  // The string's place is kept as a null element, so the count still matches the elements that
  // follow it.
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(back->First(), nullptr);
  EXPECT_EQ(back->FirstLink()->NextLink()->Value(), nullptr);
  EXPECT_TRUE(back->Last().Is<TBank>());

  EXPECT_EQ(PayloadOf(WrittenAlone(TList::Create()), "QVN.LinkedList.TList"), (Bytes{0, 0, 0, 0}));
}

TEST(ListSerializer, CountOfZeroOrLessReadsEmpty) {
  // A count below zero is read like zero and raises no error.
  for (int32_t count : {0, -1, INT32_MIN}) {
    Bytes bytes = {1};
    AppendTag(bytes, "QVN.LinkedList.TList");
    AppendInt(bytes, count);
    Append(bytes, {0});  // a following record stays where it is
    auto ds = ReaderOf(bytes);
    auto list = ds->ReadObject().As<TList>();
    ASSERT_TRUE(list) << count;
    EXPECT_EQ(list->Count(), 0);
    // One byte short of the end: the reader took the count and left the following record's kind
    // byte alone.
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
  // Both inner mentions of `outer` are reached while `outer` itself is still being read, so they
  // come back as null. They still fill their places, which keeps the counts at 3 and 1.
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
  // The pattern covers the padding as well. In a 3 pixel row of format 3, bytes 9 to 11 hold 64,
  // 71 and 78, so padding that leaked into a payload or a copy would be seen as nonzero.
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
  // Row 0 is bytes 0 to 8 and row 1 starts at the pitch, so bytes 12 to 20; the three bytes
  // between them are left out.
  want.insert(want.end(), pm->pixels, pm->pixels + 9);
  want.insert(want.end(), pm->pixels + 12, pm->pixels + 21);
  const Bytes bytes = WrittenAlone(pm);
  EXPECT_EQ(PayloadOf(bytes, "QVN.Pixmap.TPixmap"), want);
  // Three Ints of header and two rows of 9 bytes: 12 + 18.
  EXPECT_EQ(want.size(), 30u);

  auto back = ReaderOf(bytes)->ReadObject().As<TPixmap>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->format, 3);
  EXPECT_EQ(back->pitch, 12);
  EXPECT_EQ(back->capacity, 24);
  // No source means the pixmap holds its own pixels and is not a window into another one.
  EXPECT_EQ(back->_source, nullptr);
  for (Int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::memcmp(back->PixelPtr(0, y), pm->PixelPtr(0, y), 9), 0) << "row " << y;
    // The original has nonzero bytes here, so zeros show that the spare bytes were cleared and not
    // carried over.
    for (Int x = 9; x < 12; ++x) EXPECT_EQ(back->PixelPtr(0, y)[x], 0) << "spare byte " << x;
  }
}

TEST(PixmapSerializer, FormatsAndEmptyShapes) {
  testing::StartDataStreams();
  // The payload is 12 bytes of header plus the unpadded rows, while the pitch is rounded up to 4.
  // Format 5 takes 4 bytes a pixel, giving 3 x 2 x 4 = 24; format 0 has no pixel bytes; a row of 5
  // bytes gives payload 17 and pitch 8. With height 0 the pitch is still 4, but the capacity is 0.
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
  // The window's rows lie 32 bytes apart inside `big`, so writing it has to go row by row. Read
  // back, its two rows of 8 bytes are packed at pitch 8, 16 bytes in all.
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
  // The arguments are width, height, number of slots and flags.
  auto image = TImage::Create(16, 8, 3, 5);
  image->mask_r = 1;
  image->mask_g = 2;
  image->mask_b = 3;
  image->handle_x = 0.5f;
  image->handle_y = -2.0f;
  image->pixmaps[0] = pm;
  image->pixmaps[2] = pm;  // slot 1 empty
  Bytes want;
  // Width, height, flags and the three mask values, in payload order. The slot count comes later,
  // after the two handles.
  for (int32_t v : {16, 8, 5, 1, 2, 3}) AppendInt(want, v);
  // The handles as little-endian floats: 0.5 is 0x3F000000 and -2.0 is 0xC0000000.
  Append(want, {0, 0, 0, 0x3F, 0, 0, 0, 0xC0});
  AppendInt(want, 3);
  // The image took type id 1, so the pixmap is the second type and its first record brings its
  // tag.
  Append(want, {2});
  AppendTag(want, "QVN.Pixmap.TPixmap");
  for (int32_t v : {1, 1, 1}) AppendInt(want, v);
  want.push_back(pm->pixels[0]);
  // Slot 1 is a null record. Slot 2 is a back reference: 255, then object id 2, since the image is
  // object 1 and the pixmap in slot 0 object 2.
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
  // The same object, not an equal copy: the back reference must resolve to the pixmap read for
  // slot 0.
  EXPECT_EQ(back->pixmaps[2], back->pixmaps[0]);
  // Frames and seqs are not in the payload; reading sizes them to the slot count, filled with null
  // and 0.
  EXPECT_EQ(back->frames, std::vector<Ref<TImageFrame>>(3));
  EXPECT_EQ(back->seqs, std::vector<Int>(3, 0));
}

TEST(ImageSerializer, NoSlotsReadBackWithEmptyArrays) {
  testing::StartDataStreams();
  const Bytes empty = PayloadOf(WrittenAlone(TImage::Create()), "qvn.draw2.TImage");
  // Six Ints, two floats and the slot count, 4 bytes each: 9 x 4 = 36.
  EXPECT_EQ(empty, Bytes(36, 0));
  Bytes bytes = {1};
  AppendTag(bytes, "qvn.draw2.TImage");
  bytes.insert(bytes.end(), empty.begin(), empty.end());
  auto back = ReaderOf(bytes)->ReadObject().As<TImage>();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->pixmaps.empty() && back->frames.empty() && back->seqs.empty());
}

// A count below zero reads as no slots, as a list's does, and a slot holding a record of another
// type reads as Null, its record read whole so that the records after it stay in step (a pixmap
// after the odd slot lands in its own). A back reference that finds nothing is an empty slot.
TEST(ImageSerializer, ANegativeCountIsNoSlotsAndASlotOfAnotherTypeIsNull) {
  testing::StartDataStreams();
  auto imageOf = [](int32_t count) {
    Bytes b = {1};
    AppendTag(b, "qvn.draw2.TImage");
    // Eight zero Ints stand for the six Int fields and the two float handles, as 0.0f is four zero
    // bytes too.
    for (int i = 0; i < 8; ++i) AppendInt(b, 0);
    AppendInt(b, count);
    return b;
  };
  Bytes bankSlot = imageOf(3);
  // The image is type 1, so the bank introduces type 2 and the pixmap type 3. The bank's record
  // must be read, tag and all, even though its slot ends up null; otherwise the pixmap's record
  // would not be found.
  Append(bankSlot, {0, 2});  // an empty slot, a bank, then a 1 x 1 pixmap of format 1
  AppendTag(bankSlot, "QVN.Bank.TBank");
  AppendInt(bankSlot, 0);
  Append(bankSlot, {3});
  AppendTag(bankSlot, "QVN.Pixmap.TPixmap");
  for (int v : {1, 1, 1}) AppendInt(bankSlot, v);
  Append(bankSlot, {9});
  // A list holding a bank, then an image whose slot refers back to the bank.
  Bytes bankBackReference = {1};
  AppendTag(bankBackReference, "QVN.LinkedList.TList");
  // Objects are numbered list 1, bank 2, image 3, so the reference to id 2 at the end finds the
  // bank, which exists but is no pixmap.
  AppendInt(bankBackReference, 2);
  Append(bankBackReference, {2});
  AppendTag(bankBackReference, "QVN.Bank.TBank");
  AppendInt(bankBackReference, 0);
  Append(bankBackReference, {3});
  AppendTag(bankBackReference, "qvn.draw2.TImage");
  for (int i = 0; i < 8; ++i) AppendInt(bankBackReference, 0);
  AppendInt(bankBackReference, 1);
  Append(bankBackReference, {255, 2, 0, 0, 0});
  // The list's type id, known by then, where a slot's record starts.
  Bytes listSlot = bankBackReference;
  // Cuts off the 5 bytes of the back reference. Kind byte 1 then means the list type again,
  // without a tag, and the zero Int is its count: an empty list in the slot.
  listSlot.resize(listSlot.size() - 5);
  Append(listSlot, {1, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes bytes;
    size_t slots;
    int pixmapAt;  // the slot holding a pixmap, -1 for none
  } cases[] = {
      {"count -7", imageOf(-7), 0, -1},
      {"count INT32_MIN", imageOf(INT32_MIN), 0, -1},
      {"a bank in a slot", bankSlot, 3, 2},
      {"a back reference to a bank", bankBackReference, 1, -1},
      {"a list record in a slot", listSlot, 1, -1},
  };
  for (const Case& c : cases) {
    const Ref<TDataStream> reader = ReaderOf(c.bytes);
    ObjectRef read;
    try {
      read = reader->ReadObject();
      // The image after the bank in a list, where there is one.
      if (auto list = read.As<TList>()) read = list->Last();
    } catch (const DataStreamError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      // Moves on to the next case, so one refused stream doesn't hide the results of the others.
      continue;
    }
    auto image = read.As<TImage>();
    ASSERT_TRUE(image) << c.name;
    ASSERT_EQ(image->pixmaps.size(), c.slots) << c.name;
    EXPECT_EQ(image->frames.size(), c.slots) << c.name;
    for (size_t i = 0; i < c.slots; ++i) {
      // The slot at pixmapAt must be filled and the others null; with -1 no index matches, so each
      // slot must be null.
      EXPECT_EQ(image->pixmaps[i] != nullptr, static_cast<int>(i) == c.pixmapAt) << c.name << i;
    }
    // No further object may be found. Bytes left over from a slot that was read short would be
    // taken for another record.
    EXPECT_FALSE(reader->ReadObjectOrEnd(read)) << c.name << ": the records stayed in step";
  }

  Bytes nothingFound = imageOf(2);
  // Each reference is 5 bytes, 255 and an Int id. An id that finds nothing still uses up its
  // bytes, so the second slot is read from the right place.
  Append(nothingFound, {255, 0, 0, 0, 0, 255, 9, 0, 0, 0});  // id 0, an id not yet read
  auto back = ReaderOf(nothingFound)->ReadObject().As<TImage>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixmaps, (std::vector<Ref<TPixmap>>{nullptr, nullptr}));
}

// Bytes in hex ("01 0d 0a"), spaces ignored.
Bytes Hex(const std::string& text) {
  // Digits are paired across spaces, and a single digit left at the end adds no byte.
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

// Image records as files of ours hold them: no version Int on the first record of the type or
// on later ones, the fields in their order, then the slots as records of their own.
TEST(ImageSerializer, GraphsOfImagesKeepTheirBytes) {
  testing::StartDataStreams();
  auto pm = TPixmap::Create(2, 1, 1);
  pm->pixels[0] = 0xAA;
  pm->pixels[1] = 0xBB;
  // Negative width and flags, and INT32_MIN in a mask below, check that the fields pass through as
  // plain 32-bit values: -3 is written as fd ff ff ff.
  auto odd = TImage::Create(-3, 7, 2, -1);
  odd->mask_r = 0xFF0000;
  odd->mask_g = INT32_MIN;
  odd->handle_x = -0.0f;
  odd->handle_y = 3.0f;
  odd->pixmaps[0] = pm;
  auto again = TImage::Create(1, 1, 2, 0);
  again->pixmaps = {pm, pm};
  auto list = TList::Create();
  list->AddLast(TBank::Create(0));
  list->AddLast(TImage::Create());
  list->AddLast(odd);
  const std::string imageTag = "01 71 76 6e 2e 64 72 61 77 32 2e 54 49 6d 61 67 65 0d 0a ";
  struct Case {
    const char* name;
    std::function<void(TDataStream&)> write;
    std::string hex;
    int64_t cost;  // charged to the read budget: 144 a record, 32 a slot, pitch x height a pixmap
  } cases[] = {
      {"two images of one type id sharing a pixmap, an empty slot",
       [&](TDataStream& ds) {
         // `odd` is object 1 and `pm` object 2. `again` repeats kind byte 1 without a tag, and
         // both its slots are references to 2. The cost counts three records, four slots and 4 x 1
         // bytes of pixmap, 564 in all; the references add no record.
         ds.WriteObject(odd);
         ds.WriteObject(again);
       },
       imageTag + "fd ff ff ff 07 00 00 00 ff ff ff ff 00 00 ff 00 00 00 00 80 00 00 00 00 "
                  "00 00 00 80 00 00 40 40 02 00 00 00 "
                  "02 51 56 4e 2e 50 69 78 6d 61 70 2e 54 50 69 78 6d 61 70 0d 0a "
                  "02 00 00 00 01 00 00 00 01 00 00 00 aa bb 00 "
                  "01 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                  "00 00 00 00 00 00 00 00 02 00 00 00 ff 02 00 00 00 ff 02 00 00 00",
       3 * 144 + 4 * 32 + 4},
      {"an image without slots and one written before, in a list",
       [&](TDataStream& ds) {
         // `odd` is written before the list, so the list's last element is just a reference to
         // object 1. Five records are charged (`odd`, `pm`, the list, the bank and the empty
         // image), two slots, 4 pixmap bytes and 64 for each of the three list elements: 980.
         ds.WriteObject(odd);
         ds.WriteObject(list);
       },
       imageTag +
           "fd ff ff ff 07 00 00 00 ff ff ff ff 00 00 ff 00 00 00 00 80 00 00 00 00 "
           "00 00 00 80 00 00 40 40 02 00 00 00 "
           "02 51 56 4e 2e 50 69 78 6d 61 70 2e 54 50 69 78 6d 61 70 0d 0a "
           "02 00 00 00 01 00 00 00 01 00 00 00 aa bb 00 "
           "03 51 56 4e 2e 4c 69 6e 6b 65 64 4c 69 73 74 2e 54 4c 69 73 74 0d 0a 03 00 00 00 "
           "04 51 56 4e 2e 42 61 6e 6b 2e 54 42 61 6e 6b 0d 0a 00 00 00 00 "
           "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
           "00 00 00 00 00 00 00 00 00 00 00 00 "
           "ff 01 00 00 00",
       5 * 144 + 2 * 32 + 4 + 3 * 64},
  };
  for (const Case& c : cases) {
    auto bank = TBank::Create(0);
    // The stream is kept in a variable here, unlike in the other tests, because its budget count
    // is needed after the write.
    auto out = TDataStream::WithStream(CreateBankStream(bank));
    c.write(*out);
    const Bytes bytes = testing::BytesOf(*bank);
    EXPECT_EQ(bytes, Hex(c.hex)) << c.name;
    EXPECT_EQ(out->ReadBudgetUsed(), c.cost)
        << c.name << ": the writer counts what a reader charges";
    // They read back as they were written, and leave nothing behind.
    auto ds = ReaderOf(bytes);
    auto first = ds->ReadObject().As<TImage>();
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(std::make_tuple(first->width, first->height, first->flags, first->mask_r,
                              first->mask_g, first->mask_b, first->handle_y),
              std::make_tuple(-3, 7, -1, 0xFF0000, INT32_MIN, 0, 3.0f))
        << c.name;
    // -0.0f compares equal to 0.0f, so the sign is checked by itself; the tuple above leaves
    // handle_x out for that reason.
    EXPECT_TRUE(std::signbit(first->handle_x)) << c.name;
    ASSERT_EQ(first->pixmaps.size(), 2u) << c.name;
    EXPECT_EQ(first->pixmaps[1], nullptr) << c.name;
    EXPECT_EQ(first->frames.size(), 2u) << c.name;
    EXPECT_EQ(first->seqs, std::vector<Int>(2, 0)) << c.name;
    const ObjectRef second = ds->ReadObject();
    // The second object is an image in the first case and a list in the second, and its type picks
    // the checks.
    if (auto image = second.As<TImage>()) {
      ASSERT_EQ(image->pixmaps.size(), 2u);
      // The references in the second image must lead to the pixmap read as part of the first one,
      // so sharing holds across separate top-level records.
      EXPECT_EQ(image->pixmaps[0], first->pixmaps[0]);
      EXPECT_EQ(image->pixmaps[1], first->pixmaps[0]);
    } else {
      auto back = second.As<TList>();
      ASSERT_TRUE(back && back->Count() == 3) << c.name;
      auto empty = back->FirstLink()->NextLink()->Value().As<TImage>();
      ASSERT_TRUE(empty);
      EXPECT_TRUE(empty->pixmaps.empty() && empty->frames.empty() && empty->seqs.empty());
      // Wrapped as an ObjectRef to compare identity: the list's last element is the image already
      // returned by the first read.
      EXPECT_EQ(back->Last(), ObjectRef(first));
    }
    EXPECT_EQ(ds->Pos(), static_cast<int64_t>(bytes.size())) << c.name;
    // The reader must arrive at the same cost as the writer did for the same bytes.
    EXPECT_EQ(ds->ReadBudgetUsed(), c.cost) << c.name;
  }
}

// The pixmap is written in full inside `a`; the slot of `b` and the last list element are
// references to it. All three must lead to one object after reading.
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
