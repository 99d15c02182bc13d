/*
 * Builds the object graph of a benchmark case and checks that a graph still has the expected shape
 * and bytes. Both sides derive their contents from the same fill functions and reference order, so
 * the checker needs no copy of the original graph. Besides values, the list cases compare object
 * addresses, which shows whether elements that shared a bank before a round trip still share it
 * afterwards.
 */
#include "bench/peer_graphs.h"

#include <cstring>
#include <unordered_set>

namespace bp::bench {

namespace {

std::shared_ptr<PBank> SmallBank(int k) {
  auto bank = std::make_shared<PBank>();
  bank->bytes.resize(kSmallBankBytes);
  FillSmallBank(bank->bytes.data(), k);
  return bank;
}

}  // namespace

PeerGraph BuildPeerGraph(Case c) {
  PeerGraph g;
  switch (c) {
    case Case::kBank64M:
      g.bank = std::make_shared<PBank>();
      g.bank->bytes.resize(kBigBankBytes);
      FillBulk(g.bank->bytes.data(), kBigBankBytes);
      break;
    case Case::kBanks1M:
      g.list = std::make_shared<PBankList>();
      for (int k = 0; k < kListLength; ++k) g.list->items.push_back(SmallBank(k));
      break;
    case Case::kRefs1M:
    case Case::kRefs1MShuffled: {
      std::vector<std::shared_ptr<PBank>> banks;
      banks.reserve(kSharedBanks);
      for (int k = 0; k < kSharedBanks; ++k) banks.push_back(SmallBank(k));
      g.list = std::make_shared<PBankList>();
      // Copies a pointer to an existing bank, so the long list refers to just kSharedBanks
      // objects. The order holds indexes into `banks`.
      for (int k : ReferenceOrder(c == Case::kRefs1MShuffled)) g.list->items.push_back(banks[k]);
      break;
    }
    case Case::kPixmap4096:
      g.pixmap = std::make_shared<PPixmap>();
      g.pixmap->width = g.pixmap->height = kPixmapSide;
      g.pixmap->format = kPixmapFormat;
      // Starting with size_t makes the whole product unsigned and as wide as a size.
      g.pixmap->pixels.resize(size_t{kPixmapSide} * kPixmapSide * kPixmapBytesPerPixel);
      FillBulk(g.pixmap->pixels.data(), static_cast<int64_t>(g.pixmap->pixels.size()));
      break;
    case Case::kNested500: {
      g.nested = std::make_shared<PNested>();
      PNested* at = g.nested.get();
      // Counting starts at 1 because the root is the first level: a depth of 3 would give the
      // root, one child and one grandchild whose list is empty.
      for (int d = 1; d < kNestDepth; ++d) {
        at->items.push_back(std::make_shared<PNested>());
        at = at->items.back().get();
      }
      break;
    }
  }
  return g;
}

std::string CheckPeerGraph(Case c, const PeerGraph& g) {
  switch (c) {
    case Case::kBank64M: {
      if (!g.bank || g.bank->bytes.size() != size_t{kBigBankBytes}) return "not a 64 MiB bank";
      // The expected bytes are generated again, so the check needs memory for a second bank of the
      // same size.
      std::vector<uint8_t> want(kBigBankBytes);
      FillBulk(want.data(), kBigBankBytes);
      return want == g.bank->bytes ? "" : "bank bytes differ";
    }
    case Case::kPixmap4096: {
      if (!g.pixmap || g.pixmap->width != kPixmapSide || g.pixmap->height != kPixmapSide)
        return "not a 4096 x 4096 pixmap";
      std::vector<uint8_t> want(g.pixmap->pixels.size());
      FillBulk(want.data(), static_cast<int64_t>(want.size()));
      return want == g.pixmap->pixels ? "" : "pixels differ";
    }
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled: {
      if (!g.list || g.list->items.size() != size_t{kListLength}) return "not a list of 1,000,000";
      const std::vector<int>* order =
          c == Case::kBanks1M ? nullptr : &ReferenceOrder(c == Case::kRefs1MShuffled);
      // Addresses identify objects here because the list keeps its banks alive during the loop.
      // Copies with equal bytes would pass the comparison but raise this count.
      std::unordered_set<const PBank*> distinct;
      uint8_t want[kSmallBankBytes];
      int i = 0;
      for (const auto& bank : g.list->items) {
        // The size must be checked before memcmp, which reads kSmallBankBytes bytes.
        if (!bank || bank->bytes.size() != size_t{kSmallBankBytes}) return "element not 16 bytes";
        FillSmallBank(want, order ? (*order)[i] : i);
        if (std::memcmp(want, bank->bytes.data(), kSmallBankBytes) != 0) return "bytes differ";
        distinct.insert(bank.get());
        ++i;
      }
      // Unshared banks must give as many addresses as elements; the two reference cases must give
      // just the shared ones.
      const size_t expect = c == Case::kBanks1M ? kListLength : kSharedBanks;
      return distinct.size() == expect ? "" : "sharing lost";
    }
    case Case::kNested500: {
      const PNested* at = g.nested.get();
      for (int d = 1; d < kNestDepth; ++d) {
        if (!at || at->items.size() != 1) return "nesting broken";
        at = at->items.front().get();
      }
      // After the loop `at` is the innermost level, which must exist and hold nothing.
      return at && at->items.empty() ? "" : "innermost list wrong";
    }
  }
  return "unknown case";
}

}  // namespace bp::bench
