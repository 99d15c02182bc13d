// The benchmark graphs as plain C++ for the peers: shared pointers for shared references,
// std::list for the platform's doubly linked list, vectors for byte runs.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/mem_buffers.h"

namespace bp::bench {

struct PBank {
  std::vector<uint8_t> bytes;
};

struct PBankList {
  std::list<std::shared_ptr<PBank>> items;
};

struct PPixmap {
  int32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> pixels;
};

struct PNested {
  std::list<std::shared_ptr<PNested>> items;
};

// One graph; only the member of its case is set.
struct PeerGraph {
  std::shared_ptr<PBank> bank;
  std::shared_ptr<PBankList> list;
  std::shared_ptr<PPixmap> pixmap;
  std::shared_ptr<PNested> nested;
};

PeerGraph BuildPeerGraph(Case c);
std::string CheckPeerGraph(Case c, const PeerGraph& g);

// Each writes the case's root object (through its shared pointer, so sharing is tracked) into
// `out` from position 0 and returns the bytes written; each read builds a new graph.
size_t CerealWrite(Case c, const PeerGraph& g, OutBuffer& out);
PeerGraph CerealRead(Case c, const char* data, size_t size);
size_t BoostWrite(Case c, const PeerGraph& g, OutBuffer& out);
PeerGraph BoostRead(Case c, const char* data, size_t size);

}  // namespace bp::bench
