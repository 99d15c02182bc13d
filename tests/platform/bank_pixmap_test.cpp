// Banks, the bank stream, pixmaps and images.
#include <gtest/gtest.h>

#include <cstring>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"

namespace bp {
namespace {

TEST(Bank, CreateOwnsExactlyItsSize) {
  auto empty = TBank::Create(0);
  EXPECT_EQ(empty->Size(), 0);
  EXPECT_EQ(empty->Capacity(), 0);
  auto b = TBank::Create(5);
  EXPECT_EQ(b->Size(), 5);
  EXPECT_EQ(b->Capacity(), 5);
  EXPECT_EQ(b->LockCount(), 0);
  EXPECT_THROW(TBank::Create(-1), Raised);
}

TEST(Bank, CreateZeroedOwnsItsSizeInZeros) {
  // Size 0 covers the bank with no bytes to clear, where the loop below does not run.
  for (Int size : {0, 1, 4096}) {
    auto b = TBank::CreateZeroed(size);
    EXPECT_EQ(b->Size(), size);
    EXPECT_EQ(b->Capacity(), size);
    EXPECT_EQ(b->LockCount(), 0);
    for (Int i = 0; i < size; ++i) ASSERT_EQ(b->Buf()[i], 0) << i;
  }
  EXPECT_THROW(TBank::CreateZeroed(-1), Raised);
}

TEST(Bank, ResizeKeepsTheBytesAndZeroesNewOnes) {
  auto b = TBank::Create(3);
  std::memcpy(b->Buf(), "abc", 3);
  b->Resize(1);
  b->Resize(3);  // within the capacity: the bytes given up come back as zeros
  EXPECT_EQ(b->Buf()[0], 'a');
  EXPECT_EQ(b->Buf()[1], 0);
  // 1000 is far past the capacity of 3, so the bank has to grow. The capacity is checked only as a
  // lower bound, which leaves room for a reserve.
  b->Resize(1000);
  EXPECT_EQ(b->Size(), 1000);
  EXPECT_GE(b->Capacity(), 1000);
  EXPECT_EQ(b->Buf()[0], 'a');
  for (int i = 1; i < 1000; ++i) ASSERT_EQ(b->Buf()[i], 0) << i;
  EXPECT_THROW(b->Resize(-1), Raised);
}

TEST(Bank, ALockedOrBorrowedBankDoesNotMove) {
  auto b = TBank::Create(4);
  uint8_t* at = b->Lock();
  // Locks are counted: two locks and one unlock leave a count of 1, so the bank still counts as
  // locked for the resizes below.
  b->Lock();
  b->Unlock();
  EXPECT_EQ(b->LockCount(), 1);
  b->Resize(2);
  b->Resize(4);  // fits: allowed while locked
  // Five bytes exceed the capacity of 4. Growing could move the buffer and leave `at` dangling, so
  // the bank raises instead; once the last lock is gone, the same request succeeds.
  EXPECT_THROW(b->Resize(5), Raised);
  EXPECT_EQ(b->Buf(), at);
  b->Unlock();
  b->Resize(5);

  uint8_t memory[4] = {1, 2, 3, 4};
  auto borrowed = TBank::CreateStatic(memory, 4);
  // A capacity of -1 marks memory the bank does not own. Such a bank can shrink but not grow.
  EXPECT_EQ(borrowed->Capacity(), -1);
  EXPECT_EQ(borrowed->Buf(), memory);
  EXPECT_THROW(borrowed->Resize(5), Raised);
  borrowed->Resize(2);
  EXPECT_EQ(borrowed->Size(), 2);
}  // the borrowed memory is not freed by the bank (the sanitizer build would say)

TEST(BankStream, WritesGrowTheBankAndReadsStopAtItsSize) {
  auto b = TBank::Create(0);
  auto s = CreateBankStream(b);
  // Each Int takes 4 bytes, so 1000 writes give the 4000 bytes expected below.
  for (int i = 0; i < 1000; ++i) s->WriteInt(i);
  EXPECT_EQ(b->Size(), 4000);
  // Offset 8 is where the third Int starts (8 / 4 = 2), so the write replaces the value 2 and
  // leaves the size alone.
  EXPECT_EQ(s->Seek(8), 8);
  s->WriteInt(-1);  // overwrites in place
  EXPECT_EQ(b->Size(), 4000);
  // A second stream over the same bank has its own position and starts at 0, whatever the first
  // one did.
  auto r = CreateBankStream(b);
  EXPECT_EQ(r->ReadInt(), 0);
  EXPECT_EQ(r->ReadInt(), 1);
  EXPECT_EQ(r->ReadInt(), -1);
  EXPECT_EQ(r->Seek(5000), 4000);  // no position past the end
  EXPECT_EQ(r->Eof(), 1);
  EXPECT_FALSE(CreateBankStream(nullptr));
}

TEST(BankStream, ABankThatCannotGrowTakesWhatFitsThenRaises) {
  uint8_t memory[6] = {};
  auto s = CreateBankStream(TBank::CreateStatic(memory, 6));
  // The low byte goes first, filling offsets 0 to 3 with 1, 2, 3, 4. Two bytes remain, so the next
  // write stores 5 and 6 before it raises.
  s->WriteInt(0x04030201);
  EXPECT_THROW(s->WriteInt(0x08070605), TStreamWriteException);
  const uint8_t want[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(memory, want, 6), 0);
}

TEST(Pixmap, BytesPerPixelTable) {
  const Int want[13] = {0, 1, 1, 3, 3, 4, 4, 1, 1, 1, 1, 1, 1};
  for (Int f = 0; f < 13; ++f) EXPECT_EQ(BytesPerPixel[f], want[f]) << f;
  EXPECT_EQ(kPixelFormatCount, 13);
}

TEST(Pixmap, PitchIsTheRowRoundedUpToTheAlignment) {
  const struct {
    Int width, height, format, align, pitch;
  } cases[] = {
      {3, 2, PF_RGB888, 4, 12},  {3, 2, PF_RGBA8888, 4, 12}, {5, 1, PF_A8, 4, 8},
      {4, 3, PF_I8, 4, 4},       {1, 1, PF_RGB888, 1, 3},    {7, 2, PF_RGB888, 16, 32},
      {0, 5, PF_RGBA8888, 4, 0}, {9, 9, PF_NONE, 4, 0},      {2, 0, PF_RGB888, 4, 8},
  };
  // The pitch is width times bytes per pixel, rounded up: 7 RGB888 pixels take 21 bytes, which
  // become 32 at alignment 16. A height of 0 still gives a pitch (2 x 3 = 6, rounded to 8) but a
  // capacity of 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " format " << c.format << " align " << c.align);
    auto p = TPixmap::Create(c.width, c.height, c.format, c.align);
    EXPECT_EQ(p->pitch, c.pitch);
    EXPECT_EQ(p->capacity, c.pitch * c.height);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    EXPECT_EQ(p->format, c.format);
    EXPECT_FALSE(p->_source);
  }
  EXPECT_EQ(TPixmap::Create(3, 2, PF_RGB888)->pitch, 12);  // alignment 4 by default
}

TEST(Pixmap, RejectsWhatItCannotHold) {
  EXPECT_THROW(TPixmap::Create(-1, 1, PF_A8), Raised);
  EXPECT_THROW(TPixmap::Create(1, -1, PF_A8), Raised);
  // Valid formats run from 0 to 12, so 13 is the first one past the table.
  EXPECT_THROW(TPixmap::Create(1, 1, 13), Raised);
  EXPECT_THROW(TPixmap::Create(1, 1, -1), Raised);
  // The pitch alone is 280000 bytes; times 70000 rows that makes 19.6 billion, well above
  // INT32_MAX.
  EXPECT_THROW(TPixmap::Create(70000, 70000, PF_RGBA8888), Raised);  // more than an Int of bytes
  // The largest sizes an Int gives: pitch x height does not even fit 64 bits.
  EXPECT_THROW(TPixmap::Create(INT32_MAX, INT32_MAX, PF_RGBA8888, INT32_MAX), Raised);
}

TEST(Pixmap, PixelPtrAndWindows) {
  auto p = TPixmap::Create(5, 4, PF_RGB888);
  // A row holds 5 x 3 = 15 bytes, padded to a pitch of 16.
  EXPECT_EQ(p->PixelPtr(2, 3), p->pixels + 3 * 16 + 2 * 3);
  auto w = p->Window(1, 2, 3, 2);
  EXPECT_EQ(w->capacity, -1);
  EXPECT_EQ(w->_source, p);
  EXPECT_EQ(w->pitch, p->pitch);
  EXPECT_EQ(w->format, p->format);
  EXPECT_EQ(w->width, 3);
  // Window coordinates are offset by the window's origin: (2, 1) plus (1, 2) is (3, 3) in the
  // source.
  EXPECT_EQ(w->PixelPtr(2, 1), p->PixelPtr(3, 3));
  auto ww = w->Window(1, 1, 1, 1);  // a window into a window looks at the same memory
  EXPECT_EQ(ww->_source, w);
  EXPECT_EQ(ww->PixelPtr(0, 0), p->PixelPtr(2, 3));
  const struct {
    Int x, y, w, h;
  } outside[] = {{-1, 0, 1, 1}, {0, 0, 6, 1},  {5, 0, 1, 1},
                 {0, 3, 1, 2},  {0, 0, -1, 1}, {1, 0, INT32_MAX, 1}};
  // The last case needs care in the bounds check: 1 + INT32_MAX does not fit an Int, and a wrapped
  // negative sum would look as if it were inside.
  for (const auto& o : outside) EXPECT_THROW(p->Window(o.x, o.y, o.w, o.h), Raised);
  // The window keeps its source's memory alive.
  uint8_t* at = w->PixelPtr(0, 0);
  // From here `w` is the only handle left, and its `_source` must keep the pixels allocated for
  // the write and read below.
  p = nullptr;
  ww = nullptr;
  at[0] = 7;
  EXPECT_EQ(w->pixels[0], 7);
}

TEST(Image, SlotsComeAsThreeArraysOfOneLength) {
  auto img = TImage::Create(16, 8, 3, 1);
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->flags, 1);
  EXPECT_EQ(img->pixmaps.size(), 3u);
  EXPECT_EQ(img->frames.size(), 3u);
  // Comparing with a whole vector checks both the length and that the entries start at 0.
  EXPECT_EQ(img->seqs, std::vector<Int>(3, 0));
  EXPECT_FALSE(img->pixmaps[0]);
  // A negative count is taken as 0 and empties all three arrays together, rather than raising as a
  // negative bank size does.
  img->SetSlotCount(-2);
  EXPECT_TRUE(img->pixmaps.empty() && img->frames.empty() && img->seqs.empty());
  EXPECT_TRUE(TImage::Create()->pixmaps.empty());
}

}  // namespace
}  // namespace bp
