// cereal's binary archive on the benchmark graphs.
#include <cereal/archives/binary.hpp>
#include <cereal/types/list.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/vector.hpp>
#include <istream>
#include <ostream>

#include "bench/peer_graphs.h"

namespace bp::bench {

// cereal finds these functions by argument-dependent lookup, so they must stay in the namespace of
// the types. One template serves saving and loading, which keeps both in the same field order.
template <class Archive>
void serialize(Archive& a, PBank& b) {
  a(b.bytes);
}
template <class Archive>
void serialize(Archive& a, PBankList& l) {
  a(l.items);
}
template <class Archive>
void serialize(Archive& a, PPixmap& p) {
  a(p.width, p.height, p.format, p.pixels);
}
template <class Archive>
void serialize(Archive& a, PNested& n) {
  a(n.items);
}

namespace {

// The case is not stored in the stream, so a reader must pass the one the writer used; another
// case would decode the bytes as a different type.
template <class Archive>
void Root(Archive& a, Case c, PeerGraph& g) {
  switch (c) {
    case Case::kBank64M:
      a(g.bank);
      break;
    case Case::kBanks1M:
    case Case::kRefs1M:
    case Case::kRefs1MShuffled:
      a(g.list);
      break;
    case Case::kPixmap4096:
      a(g.pixmap);
      break;
    case Case::kNested500:
      a(g.nested);
      break;
  }
}

}  // namespace

size_t CerealWrite(Case c, const PeerGraph& g, OutBuffer& out) {
  out.Rewind();
  std::ostream os(&out);
  {
    // The inner scope ends the archive's life before the size is taken.
    cereal::BinaryOutputArchive archive(os);
    Root(archive, c, const_cast<PeerGraph&>(g));  // saving only reads the graph
  }
  return out.Size();
}

PeerGraph CerealRead(Case c, const char* data, size_t size) {
  InBuffer in(data, size);
  std::istream is(&in);
  PeerGraph g;
  cereal::BinaryInputArchive archive(is);
  Root(archive, c, g);
  return g;
}

}  // namespace bp::bench
