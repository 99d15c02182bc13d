// A driver for LLVMFuzzerTestOneInput without libFuzzer, so that every build (g++, ASan) runs the
// target: it replays every file given (or every file in a directory given), then runs a bounded
// number of deterministic mutations of them.
//   datastream_fuzz_replay [--mutations N] [--seed S] PATH...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void Collect(const std::string& path, std::vector<std::string>& files) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    // Skipping names that start with a dot leaves out "." and "..", which would otherwise make the
    // recursion loop; hidden files go with them.
    if (e->d_name[0] != '.') Collect(path + "/" + e->d_name, files);
  }
  closedir(dir);
}

// A file that cannot be opened loads as zero bytes and still becomes a seed, so the target also
// sees an empty input.
Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One random edit of the kinds that break this format: bytes, Ints set to edge values, cuts,
// insertions and splices.
void Mutate(Bytes& b, const std::vector<Bytes>& seeds, std::mt19937& rng) {
  auto pick = [&](size_t n) {
    // The zero test comes first because n - 1 would wrap to the largest size_t.
    return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
  };
  static const int32_t kEdges[] = {0, 1, -1, 255, 256, 0x7FFFFFFF, INT32_MIN, 65536, 13, 2000};
  switch (pick(6)) {
    case 0:
      if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
      break;
    case 1:
      if (b.size() >= 4) {
        const uint32_t v = static_cast<uint32_t>(kEdges[pick(std::size(kEdges))]);
        // The last start that leaves room for four bytes is size - 4, so a 4-byte input is
        // overwritten whole. The value goes in low byte first: 256 becomes 0, 1, 0, 0.
        const size_t at = pick(b.size() - 3);
        for (int i = 0; i < 4; ++i)
          b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
      }
      break;
    case 2:
      // The new length runs from 0 to the current size, so a cut may empty the input or change
      // nothing.
      b.resize(pick(b.size() + 1));
      break;
    case 3: {
      const size_t at = pick(b.size() + 1);
      const size_t n = 1 + pick(8);
      for (size_t i = 0; i < n; ++i)
        b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
      break;
    }
    case 4:
      if (!b.empty()) {
        const size_t from = pick(b.size());
        // Removes 1 to 16 bytes, clipped at the end: with 10 bytes and from = 8, a draw of 5 asks
        // for end 14, gets 10 and removes two.
        b.erase(b.begin() + static_cast<long>(from),
                b.begin() + static_cast<long>(std::min(b.size(), from + 1 + pick(16))));
      }
      break;
    default: {
      const Bytes& other = seeds[pick(seeds.size())];
      if (other.empty()) break;
      const size_t from = pick(other.size());
      // Inserts the tail of a seed, often its own, at any position including the end. The seeds
      // are never edited, so the source cannot move during the insert.
      b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)),
               other.begin() + static_cast<long>(from), other.end());
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 0;
  unsigned seed = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // A flag given last, without a value, falls through and is treated as a path.
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
      mutations = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = static_cast<unsigned>(std::atol(argv[++i]));
    } else {
      Collect(argv[i], files);
    }
  }
  // readdir promises no order, and mutations pick seeds by index, so sorting is what lets the same
  // --seed repeat a run.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "datastream_fuzz_replay: no input files\n");
    return 2;
  }
  std::vector<Bytes> seeds;
  for (const std::string& f : files) {
    seeds.push_back(Load(f));
    LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
  }
  std::mt19937 rng(seed);
  for (long i = 0; i < mutations; ++i) {
    // Works on a copy, so edits of one round never reach the next.
    Bytes b = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) Mutate(b, seeds, rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  // Reached only when no input ended the process; the target's return values are not looked at.
  std::printf("%zu passed, 0 failed\n", files.size() + static_cast<size_t>(mutations));
  return 0;
}
