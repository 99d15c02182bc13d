// The object graphs that the data-stream benchmarks write and read, shared by our side and the
// peers so that every library moves the same structure and the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bp::bench {

enum class Case {
  kBank64M,         // one bank of 64 MiB
  kBanks1M,         // a list of 1,000,000 distinct 16-byte banks
  kRefs1M,          // a list of 1,000,000 references to 500,000 16-byte banks, creation order
  kRefs1MShuffled,  // the same references in a fixed random order
  kPixmap4096,      // a 4096 x 4096 pixmap, 4 bytes per pixel
  kNested500,       // a list nested 500 deep (each list holds the next; the innermost is empty)
};

inline constexpr Case kAllCases[] = {Case::kBank64M,        Case::kBanks1M,    Case::kRefs1M,
                                     Case::kRefs1MShuffled, Case::kPixmap4096, Case::kNested500};

inline constexpr int64_t kBigBankBytes = 64 << 20;
inline constexpr int kSmallBankBytes = 16;
inline constexpr int kListLength = 1000000;
inline constexpr int kSharedBanks = 500000;
inline constexpr int kPixmapSide = 4096;
inline constexpr int kPixmapFormat = 5;
inline constexpr int kPixmapBytesPerPixel = 4;
inline constexpr int kNestDepth = 500;

// Short name used in benchmark names and on the command line ("bank64M", "banks1M", ...).
const char* CaseName(Case c);
bool CaseFromName(const std::string& name, Case& out);

// The objects a graph holds (lists, banks, pixmaps), and the elements or bytes that give the
// throughput figure: list elements for the lists, bytes for the bank and the pixmap.
int64_t CaseObjects(Case c);
int64_t CaseItems(Case c);
bool CaseIsBulk(Case c);

// Deterministic contents: byte i of small bank k, and of the big bank / pixmap.
void FillSmallBank(uint8_t* bytes, int k);
void FillBulk(uint8_t* bytes, int64_t n);

// For the reference lists: the bank index of each of the 1,000,000 list elements.
const std::vector<int>& ReferenceOrder(bool shuffled);

}  // namespace bp::bench
