/*
 * Builds the object graph of a benchmark case, writes it through a data stream into a bank, reads
 * it back and checks the result. The builder and the checker never exchange data: the checker
 * generates the expected bytes again with the same fill functions and the same reference order, so
 * a change to how a case is built needs the matching change in its check. The caller owns the
 * output bank and can pass it to one write after another.
 */
#include "bench/our_graphs.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"

namespace bp::bench {

void StartOurModules() { StartDataStreams(); }

namespace {

// For `kBanks1M` every position gets a bank of its own, filled from its index. The other cases
// make only `kSharedBanks` banks and list them by index, so one object stands at several positions
// and the stream has references to keep.
Ref<TList> BankList(Case c) {
  auto list = TList::Create();
  if (c == Case::kBanks1M) {
    for (int k = 0; k < kListLength; ++k) {
      auto bank = TBank::Create(kSmallBankBytes);
      FillSmallBank(bank->Buf(), k);
      list->AddLast(bank);
    }
    return list;
  }
  std::vector<Ref<TBank>> banks;
  banks.reserve(kSharedBanks);
  for (int k = 0; k < kSharedBanks; ++k) {
    banks.push_back(TBank::Create(kSmallBankBytes));
    FillSmallBank(banks.back()->Buf(), k);
  }
  for (int k : ReferenceOrder(c == Case::kRefs1MShuffled)) list->AddLast(banks[k]);
  return list;
}

}  // namespace

ObjectRef BuildOurGraph(Case c) {
  switch (c) {
    case Case::kBank64M: {
      auto bank = TBank::Create(static_cast<Int>(kBigBankBytes));
      FillBulk(bank->Buf(), kBigBankBytes);
      return bank;
    }
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled:
      return BankList(c);
    case Case::kPixmap4096: {
      auto pixmap = TPixmap::Create(kPixmapSide, kPixmapSide, kPixmapFormat);
      // Fills by pitch, while the check compares rows packed at width times bytes per pixel; the
      // two patterns line up only when the pitch has no padding.
      FillBulk(pixmap->pixels, int64_t{pixmap->pitch} * pixmap->height);
      return pixmap;
    }
    case Case::kNested500: {
      auto outer = TList::Create();
      auto at = outer;
      // Starts at 1 because `outer` is the first level: a depth of 3 would give `outer`, one list
      // inside it and an empty innermost one.
      for (int d = 1; d < kNestDepth; ++d) {
        auto inner = TList::Create();
        at->AddLast(inner);
        at = inner;
      }
      return outer;
    }
  }
  return nullptr;
}

int64_t OurWrite(const ObjectRef& root, const Ref<TBank>& out) {
  out->Resize(0);  // emptied, its memory kept, as the peers rewind their buffers
  auto bytes = CreateBankStream(out);
  auto data = TDataStream::WithStream(bytes);
  data->WriteObject(root);
  return bytes->Pos();
}

ObjectRef OurRead(const Ref<TBank>& in) {
  auto data = TDataStream::WithStream(CreateBankStream(in));
  return data->ReadObject();
}

std::string CheckOurGraph(Case c, const ObjectRef& read) {
  switch (c) {
    case Case::kBank64M: {
      auto bank = read.As<TBank>();
      if (!bank || bank->Size() != kBigBankBytes) return "not a 64 MiB bank";
      std::vector<uint8_t> want(kBigBankBytes);
      FillBulk(want.data(), kBigBankBytes);
      if (std::memcmp(want.data(), bank->Buf(), want.size()) != 0) return "bank bytes differ";
      return "";
    }
    case Case::kPixmap4096: {
      auto pixmap = read.As<TPixmap>();
      if (!pixmap || pixmap->width != kPixmapSide || pixmap->height != kPixmapSide ||
          pixmap->format != kPixmapFormat)
        return "not a 4096 x 4096 format-5 pixmap";
      std::vector<uint8_t> want(int64_t{kPixmapSide} * kPixmapSide * kPixmapBytesPerPixel);
      FillBulk(want.data(), static_cast<int64_t>(want.size()));
      const int64_t row = int64_t{kPixmapSide} * kPixmapBytesPerPixel;
      for (int y = 0; y < kPixmapSide; ++y)
        if (std::memcmp(want.data() + y * row, pixmap->PixelPtr(0, y), row) != 0)
          return "pixel row differs";
      return "";
    }
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled: {
      auto list = read.As<TList>();
      if (!list || list->Count() != kListLength) return "not a list of 1,000,000";
      std::unordered_set<const Object*> distinct;
      // Null means that position i was filled from i itself.
      const std::vector<int>* order =
          c == Case::kBanks1M ? nullptr : &ReferenceOrder(c == Case::kRefs1MShuffled);
      uint8_t want[kSmallBankBytes];
      int i = 0;
      for (const ObjectRef& element : *list) {
        auto bank = element.As<TBank>();
        if (!bank || bank->Size() != kSmallBankBytes) return "an element is not a 16-byte bank";
        FillSmallBank(want, order ? (*order)[i] : i);
        if (std::memcmp(want, bank->Buf(), kSmallBankBytes) != 0) return "bank bytes differ";
        // Equal bytes can't show sharing: if each reference came back as its own copy, every
        // comparison would pass, but this set would hold `kListLength` addresses instead of
        // `kSharedBanks`. The list keeps the banks alive, so no address is reused during the
        // count.
        distinct.insert(bank.get());
        ++i;
      }
      const size_t expect = c == Case::kBanks1M ? kListLength : kSharedBanks;
      if (distinct.size() != expect) return "sharing lost: " + std::to_string(distinct.size());
      return "";
    }
    case Case::kNested500: {
      auto at = read.As<TList>();
      for (int d = 1; d < kNestDepth; ++d) {
        if (!at || at->Count() != 1) return "nesting broken at depth " + std::to_string(d);
        // A child that isn't a list becomes null here, which the next pass or the final test
        // reports.
        at = at->First().As<TList>();
      }
      if (!at || at->Count() != 0) return "innermost list wrong";
      return "";
    }
  }
  return "unknown case";
}

}  // namespace bp::bench
