/*
 * Maps each benchmark case to its name and counts, and generates the bytes and reference orders
 * that fill its graph. Object counts include the list itself, while item counts cover only what
 * the throughput figure measures. The fills depend on their arguments alone, so repeated calls
 * give identical contents.
 */
#include "bench/bench_cases.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace bp::bench {

const char* CaseName(Case c) {
  switch (c) {
    case Case::kBank64M:
      return "bank64M";
    case Case::kBanks1M:
      return "banks1M";
    case Case::kRefs1M:
      return "refs1M";
    case Case::kRefs1MShuffled:
      return "refs1M_shuffled";
    case Case::kPixmap4096:
      return "pixmap4096";
    case Case::kNested500:
      return "nested500";
  }
  return "?";
}

// Leaves out untouched when no name matches.
bool CaseFromName(const std::string& name, Case& out) {
  for (Case c : kAllCases) {
    if (name == CaseName(c)) {
      out = c;
      return true;
    }
  }
  return false;
}

int64_t CaseObjects(Case c) {
  switch (c) {
    case Case::kBank64M:
      return 1;
    case Case::kBanks1M:
      return kListLength + 1;
    case Case::kRefs1M:
    case Case::kRefs1MShuffled:
      // 500,001: a second reference to a bank adds no object.
      return kSharedBanks + 1;
    case Case::kPixmap4096:
      return 1;
    case Case::kNested500:
      return kNestDepth;
  }
  return 0;
}

int64_t CaseItems(Case c) {
  switch (c) {
    case Case::kBank64M:
      return kBigBankBytes;
    case Case::kPixmap4096:
      return int64_t{kPixmapSide} * kPixmapSide * kPixmapBytesPerPixel;
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled:
      return kListLength;
    case Case::kNested500:
      return kNestDepth;
  }
  return 0;
}

bool CaseIsBulk(Case c) { return c == Case::kBank64M || c == Case::kPixmap4096; }

void FillSmallBank(uint8_t* bytes, int k) {
  // Distinct per bank: the index in the first four bytes, a simple pattern after.
  const auto u = static_cast<uint32_t>(k);
  std::memcpy(bytes, &u, 4);
  // For k = 1, byte 4 is 35; the cast keeps the low eight bits.
  for (int i = 4; i < kSmallBankBytes; ++i) bytes[i] = static_cast<uint8_t>(k * 31 + i);
}

void FillBulk(uint8_t* bytes, int64_t n) {
  // The seed must be nonzero: these shifts and xors would keep a zero state at zero forever.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes + i, &x, 8);
  }
  // Runs only when n is not a multiple of 8.
  for (; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
}

const std::vector<int>& ReferenceOrder(bool shuffled) {
  // Elements 0 and 500,000 both get bank 0, so each bank is referenced twice.
  static const std::vector<int> ordered = [] {
    std::vector<int> v(kListLength);
    for (int i = 0; i < kListLength; ++i) v[i] = i % kSharedBanks;
    return v;
  }();
  // Shuffling a copy keeps those pairs, and the constant seed repeats the order on every run.
  static const std::vector<int> mixed = [] {
    std::vector<int> v = ordered;
    std::mt19937_64 rng(20240607);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return shuffled ? mixed : ordered;
}

}  // namespace bp::bench
